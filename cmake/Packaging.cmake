# Debian packages, one per program (`cpack -G DEB` in the build folder): the two programs share
# no code, and a user who wants one of them gets none of the other's dependencies.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/StripComments.cmake)
set(CPACK_PACKAGE_CONTACT "The lumeno and vellumin developers <maintainers@users.noreply.invalid>")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL lumeno vellumin)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR}/packages)

set(CPACK_DEBIAN_LUMENO_PACKAGE_NAME lumeno)
# The libraries lumeno opens only when a file needs them are not linked, so the computed
# dependencies miss them.
get_property(lumeno_loaded_packages GLOBAL PROPERTY LUMENO_LOADED_PACKAGES)
list(JOIN lumeno_loaded_packages ", " CPACK_DEBIAN_LUMENO_PACKAGE_DEPENDS)
set(CPACK_COMPONENT_LUMENO_DESCRIPTION
"burn a logo into pictures through a see-through window
Lumeno marks pictures with a logo: drop pictures or a folder onto its window,
place the see-through mark window over the picture by eye and burn in what
you see. Marked pictures are saved as numbered copies beside the originals.
It reads and writes the common picture formats and also marks, converts,
turns and resizes pictures from the command line.")

set(CPACK_DEBIAN_VELLUMIN_PACKAGE_NAME vellumin)
# A double-click on the preview opens the photo through xdg-open.
set(CPACK_DEBIAN_VELLUMIN_PACKAGE_RECOMMENDS xdg-utils)
set(CPACK_COMPONENT_VELLUMIN_DESCRIPTION
"show and edit the comment of JPEG files
Vellumin (Annotra) shows the comment segment of a JPEG photo with a preview of
the picture, edits it and saves it back without touching the picture data,
optionally keeping a backup, the file's date and its read-only state. Its
command line prints and sets the comments of many files at once.")

# lintian's notes that do not apply to a package, with the reasons, in the file itself.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/../packaging/vellumin.lintian-overrides COMPONENT vellumin
  DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME vellumin)

include(CPack)
