# Run by CPack once it has made the packages (CPACK_POST_BUILD_SCRIPTS).
# The debugging symbols' package it makes lists its file under the folder it
# was built in and carries no documents. This makes it again as Debian's own
# -dbgsym packages are: the file listed as installed, and the documents
# folder a link to the program's (whose package it depends on).
# The packages are still where CPack made them; it copies them out after.
set(ddebs ${CPACK_PACKAGE_FILES})
list(FILTER ddebs INCLUDE REGEX "\\.ddeb$")
foreach(ddeb IN LISTS ddebs)
    set(tree "${ddeb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb -R "${ddeb}" "${tree}" RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "${ddeb} cannot be unpacked")
    endif()
    file(STRINGS "${tree}/DEBIAN/control" package REGEX "^Package: ")
    string(REGEX REPLACE "^Package: (.*)-dbgsym$" "\\1" program "${package}")
    file(MAKE_DIRECTORY "${tree}/usr/share/doc")
    file(CREATE_LINK "${program}" "${tree}/usr/share/doc/${program}-dbgsym" SYMBOLIC)
    execute_process(COMMAND sh -c "find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums"
        WORKING_DIRECTORY "${tree}" RESULT_VARIABLE failed)
    if(NOT failed)
        execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${ddeb}"
            OUTPUT_QUIET RESULT_VARIABLE failed)
    endif()
    file(REMOVE_RECURSE "${tree}")
    if(failed)
        message(FATAL_ERROR "${ddeb} cannot be made again")
    endif()
endforeach()
