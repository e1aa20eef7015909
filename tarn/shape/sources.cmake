target_sources(kelpie_tarn PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/shape_rules_compute.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shape_rules_element.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shape_rules_layout.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shape_rules_query.cpp
    ${CMAKE_CURRENT_LIST_DIR}/size_computer.cpp
    ${CMAKE_CURRENT_LIST_DIR}/strided_slice_rule.cpp
)
