# SPDX-License-Identifier: MIT
# The picture generator's target, shared by the build of the icon bundle and,
# when cross-building, by the separate build for the build machine (host/).
add_executable(iconforge ${CMAKE_CURRENT_LIST_DIR}/iconforge.cpp)
target_link_libraries(iconforge PRIVATE Qt5::Gui)
