# Embeds the pictures of assets/ into the program: one assembler file per
# picture pulls the bytes in with .incbin, and a generated table names them.
set(VELUNRA_ASSET_SOURCES "")
set(VELUNRA_ASSET_DIR ${CMAKE_SOURCE_DIR}/assets CACHE PATH "Folder of the pictures to embed")
file(GLOB VELUNRA_ASSET_FILES CONFIGURE_DEPENDS ${VELUNRA_ASSET_DIR}/*.jpg)
set(_asset_table "")
foreach(asset ${VELUNRA_ASSET_FILES})
  get_filename_component(name ${asset} NAME_WE)
  string(MAKE_C_IDENTIFIER ${name} id)
  set(src ${CMAKE_BINARY_DIR}/generated/asset_${id}.S)
  file(WRITE ${src}.in
"    .section .rodata\n    .balign 16\n    .global velunra_asset_${id}_begin\n    .global velunra_asset_${id}_end\nvelunra_asset_${id}_begin:\n    .incbin \"${asset}\"\nvelunra_asset_${id}_end:\n    .section .note.GNU-stack,\"\",@progbits\n")
  configure_file(${src}.in ${src} COPYONLY)
  set_source_files_properties(${src} PROPERTIES OBJECT_DEPENDS ${asset})
  list(APPEND VELUNRA_ASSET_SOURCES ${src})
  string(APPEND _asset_decls "extern \"C\" const unsigned char velunra_asset_${id}_begin[], velunra_asset_${id}_end[];\n")
  string(APPEND _asset_table "    {\"${name}\", velunra_asset_${id}_begin, velunra_asset_${id}_end},\n")
endforeach()
set(table ${CMAKE_BINARY_DIR}/generated/asset_table.cpp)
file(WRITE ${table}.in
"// Generated from assets/ by cmake/EmbedAssets.cmake.\n#include \"assets/assets.h\"\n${_asset_decls}\nnamespace assets {\nextern const Entry kEntries[];\nconst Entry kEntries[] = {\n${_asset_table}    {nullptr, nullptr, nullptr},\n};\n}\n")
configure_file(${table}.in ${table} COPYONLY)
list(APPEND VELUNRA_ASSET_SOURCES ${table} ${CMAKE_SOURCE_DIR}/assets/assets.cpp)
