# Assembles the device image (run by the device_image target).
#   SOURCE         device/image
#   IMAGE          the image folder to fill
#   LIBRARIES      built device libraries, copied into Windows/ ...
#   LIBRARY_NAMES  ... under these names
#   MKPE, PIMG_VERSION  the program maker and the gallery's version
#   PROGRAMS       further program files to make (paths below the root)
file(REMOVE_RECURSE ${IMAGE}/root)
file(MAKE_DIRECTORY ${IMAGE}/root/Windows "${IMAGE}/root/My Documents/My Pictures")
file(COPY ${SOURCE}/root/ DESTINATION ${IMAGE}/root PATTERN ".gitkeep" EXCLUDE)
execute_process(COMMAND ${MKPE} --version ${PIMG_VERSION} --out ${IMAGE}/root/Windows/pimg.exe
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "mkpe failed for pimg.exe")
endif()
foreach(program IN LISTS PROGRAMS)
  execute_process(COMMAND ${MKPE} --version 1.0.0.0 --out ${IMAGE}/root/${program} RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "mkpe failed for ${program}")
  endif()
endforeach()
list(LENGTH LIBRARIES n)
if(n GREATER 0)
  math(EXPR last "${n} - 1")
  foreach(i RANGE ${last})
    list(GET LIBRARIES ${i} from)
    list(GET LIBRARY_NAMES ${i} name)
    file(COPY_FILE ${from} ${IMAGE}/root/Windows/${name})
  endforeach()
endif()
file(COPY_FILE ${SOURCE}/registry.reg ${IMAGE}/registry.reg)
file(TOUCH ${IMAGE}/stamp)
