target_sources(kelpie_tarn PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/cpu_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_cast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_runtime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_tensor_converter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compute/kernel_table.cpp
)
