# install_desktop_program(NAME)
# Installs, as the install component NAME, what a desktop makes of a program beyond its
# binaries: the desktop entry, the AppStream metainfo, the icon in the hicolor theme (the SVG and
# PNG renderings at the sizes menus and docks ask for), the manual page, and the package's
# copyright and change log. The sources live in <program>/desktop/ and <program>/doc/.
# The desktop entry and the metainfo are installed under the AppStream id that the metainfo
# gives (reverse DNS, as software centres expect), which <NAME>_DESKTOP_ID tells the caller.
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(GZIP gzip REQUIRED)

set(DESKTOP_ICON_SIZES 16 22 24 32 48 64 128 256)

# Compresses SOURCE into OUTPUT as Debian wants it: best compression, no name or time stamp.
function(desktop_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND ${GZIP} -9 -n -c ${source} > ${output}
    DEPENDS ${source} VERBATIM)
endfunction()

function(install_desktop_program name)
  set(desktop ${CMAKE_CURRENT_SOURCE_DIR}/desktop)
  set(doc ${CMAKE_CURRENT_SOURCE_DIR}/doc)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/desktop)
  set(generated)

  file(READ ${desktop}/${name}.metainfo.xml metainfo)
  if(NOT metainfo MATCHES "<id>([^<]+)</id>")
    message(FATAL_ERROR "${name}.metainfo.xml names no id")
  endif()
  set(id ${CMAKE_MATCH_1})
  set(${name}_DESKTOP_ID ${id} PARENT_SCOPE)

  foreach(size IN LISTS DESKTOP_ICON_SIZES)
    set(png ${out}/icons/${size}x${size}/${name}.png)
    add_custom_command(OUTPUT ${png}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${out}/icons/${size}x${size}
      COMMAND ${RSVG_CONVERT} --width=${size} --height=${size} --output=${png} ${desktop}/${name}.svg
      DEPENDS ${desktop}/${name}.svg VERBATIM)
    list(APPEND generated ${png})
    install(FILES ${png} COMPONENT ${name}
      DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps)
  endforeach()

  desktop_gzip(${doc}/${name}.1 ${out}/${name}.1.gz)
  desktop_gzip(${doc}/changelog ${out}/changelog.gz)
  list(APPEND generated ${out}/${name}.1.gz ${out}/changelog.gz)
  add_custom_target(${name}_desktop_files ALL DEPENDS ${generated})

  install(FILES ${desktop}/${name}.desktop COMPONENT ${name}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications RENAME ${id}.desktop)
  install(FILES ${desktop}/${name}.metainfo.xml COMPONENT ${name}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo RENAME ${id}.metainfo.xml)
  install(FILES ${desktop}/${name}.svg COMPONENT ${name}
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${out}/${name}.1.gz COMPONENT ${name}
    DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${out}/changelog.gz
    COMPONENT ${name} DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${name})
endfunction()
