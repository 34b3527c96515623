/* Deliberately empty: see "C++ runtime first" in CMakeLists.txt. Linked as a
   shared library whose soname is the system C++ runtime's, it only gives the
   module a first DT_NEEDED entry naming that runtime; at run time the loader
   opens the real libstdc++.so.6 in its place. */
typedef int borelith_cxx_runtime_first_unused;
