# 32-bit x86 Linux with Debian's multilib compilers and the i386 packages of
# the libraries: the decoder as fax.dll has it, under the sanitizers.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
# The target's flags with the compiler, so that a build's own flags keep them.
set(CMAKE_C_COMPILER gcc -m32 -msse2 -mfpmath=sse)
set(CMAKE_CXX_COMPILER g++ -m32 -msse2 -mfpmath=sse)
