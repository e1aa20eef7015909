target_sources(kelpie_tarn PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/geometry_computer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/geometry_computer_utils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/geometry_convert_utils.cpp
    ${CMAKE_CURRENT_LIST_DIR}/geometry_registrations.cpp
    ${CMAKE_CURRENT_LIST_DIR}/geometry_transpose.cpp
    ${CMAKE_CURRENT_LIST_DIR}/geometry_binary.cpp
)
