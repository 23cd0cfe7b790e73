# Brings the program's own copy of the assets (build/bin/assets) up to date with the project's
# assets/, on every build: a shipped file missing there, or whose bytes differ (changed in the
# project, or changed in the copy), is copied over; files only the copy has (a writer's own
# pictures, sounds and stories) are left alone. Run as
#   cmake -DFROM=<project>/assets -DTO=<build>/bin/assets -P tools/sync-assets.cmake
if(NOT FROM OR NOT TO)
    message(FATAL_ERROR "sync-assets.cmake needs -DFROM=<shipped assets> -DTO=<the program's assets>")
endif()
# Earlier builds made the copy a link to the project's folder: the link goes (only the link).
if(IS_SYMLINK "${TO}")
    file(REMOVE "${TO}")
endif()
# Folders that are links are not followed; the program does not read them either.
file(GLOB_RECURSE shipped RELATIVE "${FROM}" LIST_DIRECTORIES false "${FROM}/*")
foreach(name IN LISTS shipped)
    if(IS_DIRECTORY "${FROM}/${name}")
        continue()
    endif()
    get_filename_component(folder "${TO}/${name}" DIRECTORY)
    file(MAKE_DIRECTORY "${folder}")
    file(COPY_FILE "${FROM}/${name}" "${TO}/${name}" ONLY_IF_DIFFERENT)
endforeach()
