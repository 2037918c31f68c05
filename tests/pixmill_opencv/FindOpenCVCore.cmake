# OpenCV's core and imgproc, found directly: Debian's libopencv-core-dev and
# libopencv-imgproc-dev ship headers and libraries but no CMake config (that
# comes only with libopencv-dev, which pulls some 250 packages).
#
# include() it from any test or benchmark folder.  It sets PIXMILL_OPENCV_FOUND
# and, when found, defines the interface target pixmill_opencv (headers, both
# libraries).  Without the packages it only prints a status line, so callers
# simply skip their OpenCV targets.
find_path(PIXMILL_OPENCV_INCLUDE_DIR opencv2/core.hpp PATHS /usr/include/opencv4 PATH_SUFFIXES opencv4)
find_library(PIXMILL_OPENCV_CORE_LIB opencv_core)
find_library(PIXMILL_OPENCV_IMGPROC_LIB opencv_imgproc)
if(PIXMILL_OPENCV_INCLUDE_DIR AND PIXMILL_OPENCV_CORE_LIB AND PIXMILL_OPENCV_IMGPROC_LIB
   AND EXISTS ${PIXMILL_OPENCV_INCLUDE_DIR}/opencv2/imgproc.hpp)
  set(PIXMILL_OPENCV_FOUND TRUE)
else()
  set(PIXMILL_OPENCV_FOUND FALSE)
endif()

if(PIXMILL_OPENCV_FOUND AND NOT TARGET pixmill_opencv)
  add_library(pixmill_opencv INTERFACE IMPORTED GLOBAL)
  set_target_properties(pixmill_opencv PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${PIXMILL_OPENCV_INCLUDE_DIR}"
    INTERFACE_LINK_LIBRARIES "${PIXMILL_OPENCV_IMGPROC_LIB};${PIXMILL_OPENCV_CORE_LIB}")
elseif(NOT PIXMILL_OPENCV_FOUND)
  message(STATUS "OpenCV core/imgproc not found: OpenCV cross-checks and comparisons are skipped")
endif()
