// resource.h - identifiers of the module's resources (Galvex.rc).
#ifndef GALVEX_RESOURCE_H
#define GALVEX_RESOURCE_H

// Badges of the thumbnail overlays, 20 x 20 pixels ...
#define IDI_VIDEO_BADGE 101
#define IDI_GIF_BADGE 102
// ... and the same at 40 x 40 for VGA screens.
#define IDI_VIDEO_BADGE_VGA 201
#define IDI_GIF_BADGE_VGA 202

#endif // GALVEX_RESOURCE_H
