# cmake -DFROM=<folder> -DTO=<folder> -P CopyIfPresent.cmake: copies the folder
# when it exists, and does nothing otherwise.
if(EXISTS "${FROM}")
    file(COPY "${FROM}/" DESTINATION "${TO}")
endif()
