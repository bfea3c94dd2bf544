# The playground's site: the WebAssembly module (the native engine, the host and
# the script language with a small C interface, src/web/module.cpp), the page's
# files from web/, and the examples bundled into examples.js.

set(SIS_SITE_DIR ${CMAKE_BINARY_DIR}/site)
file(MAKE_DIRECTORY ${SIS_SITE_DIR})

# Packing the stroke font at compile time takes more constant-evaluation steps
# than clang allows by default.
foreach(t sis_platform sis_driver sis_host)
  target_compile_options(${t} PRIVATE -fconstexpr-steps=100000000)
endforeach()

# The runner reports script errors by exception; wasm's own exception handling
# keeps that off the driver's hot path.
set(SIS_WEB_EH -fwasm-exceptions)
target_compile_options(sis_host PRIVATE ${SIS_WEB_EH})
target_compile_options(sis_platform PRIVATE ${SIS_WEB_EH})

add_executable(sis20x_web src/web/module.cpp)
target_compile_options(sis20x_web PRIVATE ${SIS_WEB_EH})
target_link_libraries(sis20x_web PRIVATE sis_host)
target_link_options(sis20x_web PRIVATE ${SIS_WEB_EH} -O2 -sMODULARIZE=1 -sEXPORT_NAME=Sis20xModule
  -sALLOW_MEMORY_GROWTH=1 -sENVIRONMENT=web -sEXPORTED_FUNCTIONS=_malloc,_free
  -sEXPORTED_RUNTIME_METHODS=cwrap,UTF8ToString,stringToUTF8,lengthBytesUTF8,HEAPU8)
set_target_properties(sis20x_web PROPERTIES OUTPUT_NAME sis20x RUNTIME_OUTPUT_DIRECTORY ${SIS_SITE_DIR})

find_program(SIS_NODE NAMES node nodejs REQUIRED)
file(GLOB SIS_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.host)
add_custom_command(OUTPUT ${SIS_SITE_DIR}/examples.js
  COMMAND ${SIS_NODE} ${PROJECT_SOURCE_DIR}/web/bundle_examples.mjs ${SIS_SITE_DIR}/examples.js ${SIS_EXAMPLES}
  DEPENDS ${SIS_EXAMPLES} ${PROJECT_SOURCE_DIR}/web/bundle_examples.mjs
  COMMENT "bundling the examples for the page"
  VERBATIM)

set(SIS_PAGE_FILES index.html playground.js style.css)
set(SIS_PAGE_OUTPUTS)
foreach(f ${SIS_PAGE_FILES})
  add_custom_command(OUTPUT ${SIS_SITE_DIR}/${f}
    COMMAND ${CMAKE_COMMAND} -E copy ${PROJECT_SOURCE_DIR}/web/${f} ${SIS_SITE_DIR}/${f}
    DEPENDS ${PROJECT_SOURCE_DIR}/web/${f}
    VERBATIM)
  list(APPEND SIS_PAGE_OUTPUTS ${SIS_SITE_DIR}/${f})
endforeach()
add_custom_target(sis20x_site ALL DEPENDS ${SIS_SITE_DIR}/examples.js ${SIS_PAGE_OUTPUTS} sis20x_web)
