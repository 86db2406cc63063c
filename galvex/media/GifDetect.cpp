// GifDetect.cpp - recognises animated GIF files by walking their blocks.
#include "GifDetect.h"
#include "DataDrmFile.h"
#include "../autotest/AutoTestLib.h"

#define GIF_INTRODUCER_EXTENSION 0x21
#define GIF_INTRODUCER_IMAGE 0x2C
#define GIF_TRAILER 0x3B
#define GIF_COLOR_TABLE_FLAG 0x80
#define GIF_COLOR_TABLE_SIZE_MASK 0x07
#define GIF_MAX_COLOR_TABLE 768

// Bytes of a colour table whose size field (low three bits of a packed-fields
// byte) is nSizeBits: 3 x 2^(nSizeBits + 1), 6 to 768.
static DWORD GifColorTableBytes(BYTE byPacked)
{
    return 3UL << ((byPacked & GIF_COLOR_TABLE_SIZE_MASK) + 1);
}

// Skips a chain of data sub-blocks up to and including its block terminator.
// Returns FALSE when a size byte cannot be read (the end of the data).
static BOOL GifSkipSubBlocks(CDataDrmFile &file)
{
    BYTE bySize = 0;
    if (file.Read(&bySize, 1) != 1)
        return FALSE;
    while (bySize != 0)
    {
        file.Seek(bySize, DRMFILE_SEEK_CUR);
        if (file.Read(&bySize, 1) != 1)
            return FALSE;
    }
    return TRUE;
}

// Walks the blocks that follow the header and the colour table, starting with
// the introducer byIntroducer, and returns the number of image descriptors
// reached, or -1 for a file that is not a GIF (an unknown introducer before the
// first image).  Every turn of the walk reads at least one byte and seeks only
// forward, so it ends within the file's size.
static int GifCountImages(CDataDrmFile &file, BYTE byIntroducer)
{
    int nImages = 0;

    for (;;)
    {
        if (byIntroducer == GIF_TRAILER)
            break;

        if (byIntroducer == GIF_INTRODUCER_EXTENSION)
        {
            // Any label, the graphic control extension included, is skipped alike.
            BYTE byLabel = 0;
            file.Read(&byLabel, 1);
            if (!GifSkipSubBlocks(file))
                break;
        }
        else if (byIntroducer == GIF_INTRODUCER_IMAGE)
        {
            nImages++;
            file.Seek(8, DRMFILE_SEEK_CUR);     // left, top, width, height
            BYTE byPacked = 0;
            file.Read(&byPacked, 1);
            if (byPacked & GIF_COLOR_TABLE_FLAG)
                file.Seek((LONG)GifColorTableBytes(byPacked), DRMFILE_SEEK_CUR);
            BYTE byCodeSize = 0;
            if (file.Read(&byCodeSize, 1) != 1)
                break;
            if (!GifSkipSubBlocks(file))
                break;
        }
        else
        {
            if (nImages > 0)
                break;
            return -1;
        }

        if (file.Read(&byIntroducer, 1) != 1)
            break;
    }
    return nImages;
}

extern "C" BOOL IsAnimatedGifFile(LPCWSTR pszPath)
{
    CDataDrmFile file;

    if (!file.Open(pszPath))
        return FALSE;
    file.Seek(0, DRMFILE_SEEK_SET);

    // Header: "GIF87a" or "GIF89a", byte by byte.
    BYTE bySignature[6];
    if (file.Read(bySignature, 6) != 6)
        return FALSE;
    if (bySignature[0] != 'G' || bySignature[1] != 'I' || bySignature[2] != 'F' || bySignature[3] != '8' ||
        (bySignature[4] != '7' && bySignature[4] != '9') || bySignature[5] != 'a')
        return FALSE;

    // Logical screen descriptor: width, height, packed fields, background
    // colour index, pixel aspect ratio.
    BYTE byWord[2];
    file.Read(byWord, 2);
    file.Read(byWord, 2);
    BYTE byPacked = 0;
    file.Read(&byPacked, 1);
    BYTE byBackground = 0;
    file.Read(&byBackground, 1);
    file.Seek(1, DRMFILE_SEEK_CUR);

    if (byPacked & GIF_COLOR_TABLE_FLAG)
    {
        BYTE byColorTable[GIF_MAX_COLOR_TABLE];
        file.Read(byColorTable, GifColorTableBytes(byPacked));
    }

    BYTE byIntroducer = 0;
    if (file.Read(&byIntroducer, 1) != 1)
        return FALSE;

    int nImages = GifCountImages(file, byIntroducer);
    if (nImages < 2)
        return FALSE;

    if (g_dwAutoTestEnable)
        AutoTestLib::WriteStateVar(TEXT("IsAnimatedGifFile"), pszPath);
    return TRUE;
}
