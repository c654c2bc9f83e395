# Warnings every target of ours builds with.
add_library(parvalo_warnings INTERFACE)
target_compile_options(parvalo_warnings INTERFACE -Wall -Wextra)
