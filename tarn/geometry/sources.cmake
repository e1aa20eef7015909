target_sources(kelpie_tarn PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/geometry_computer.cpp
)
