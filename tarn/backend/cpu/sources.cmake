target_sources(kelpie_tarn PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/cpu_backend.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_binary.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_binary_element.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_cast.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_matmul.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_ops.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_runtime.cpp
    ${CMAKE_CURRENT_LIST_DIR}/cpu_tensor_converter.cpp
    ${CMAKE_CURRENT_LIST_DIR}/thread_pool.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compute/elementwise.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compute/elementwise_scalar.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compute/kernel_table.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compute/packed_matmul.cpp
    ${CMAKE_CURRENT_LIST_DIR}/compute/strassen_matmul.cpp
)
