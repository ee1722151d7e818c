# Every outside library the system uses, found once and exposed as an
# interface target named dep::<name>. Subsystems link only these targets.
find_package(PkgConfig QUIET)

# --- zlib, threads
find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)

# --- nifticlib: Debian's NIFTIConfig.cmake is unusable, so look for the files.
find_path(NIFTI_INCLUDE_DIR nifti1_io.h PATH_SUFFIXES nifti REQUIRED)
find_library(NIFTI_IO_LIBRARY niftiio REQUIRED)
find_library(NIFTI_ZNZ_LIBRARY znz REQUIRED)
add_library(dep_nifti INTERFACE)
target_include_directories(dep_nifti SYSTEM INTERFACE ${NIFTI_INCLUDE_DIR})
target_compile_definitions(dep_nifti INTERFACE HAVE_ZLIB)
target_link_libraries(dep_nifti INTERFACE ${NIFTI_IO_LIBRARY} ${NIFTI_ZNZ_LIBRARY} ZLIB::ZLIB m)
add_library(dep::nifti ALIAS dep_nifti)

# --- TCLAP (header only)
find_path(TCLAP_INCLUDE_DIR tclap/CmdLine.h REQUIRED)
add_library(dep_tclap INTERFACE)
target_include_directories(dep_tclap SYSTEM INTERFACE ${TCLAP_INCLUDE_DIR})
add_library(dep::tclap ALIAS dep_tclap)

# --- Boost (headers)
find_package(Boost 1.74 REQUIRED)
add_library(dep_boost INTERFACE)
target_link_libraries(dep_boost INTERFACE Boost::headers)
add_library(dep::boost ALIAS dep_boost)

# --- Wild Magic 5 (B-spline curve fitting)
find_path(WM5_INCLUDE_DIR Wm5BSplineCurveFit.h PATH_SUFFIXES libwildmagic REQUIRED)
find_library(WM5_MATHEMATICS_LIBRARY Wm5Mathematics REQUIRED)
find_library(WM5_CORE_LIBRARY Wm5Core REQUIRED)
add_library(dep_wm5 INTERFACE)
target_include_directories(dep_wm5 SYSTEM INTERFACE ${WM5_INCLUDE_DIR})
target_link_libraries(dep_wm5 INTERFACE ${WM5_MATHEMATICS_LIBRARY} ${WM5_CORE_LIBRARY} Threads::Threads)
add_library(dep::wm5 ALIAS dep_wm5)

# --- TNT and JAMA (header only)
find_path(TNT_INCLUDE_DIR tnt.h PATH_SUFFIXES tnt REQUIRED)
find_path(JAMA_INCLUDE_DIR jama_eig.h PATH_SUFFIXES jama REQUIRED)
add_library(dep_tnt INTERFACE)
target_include_directories(dep_tnt SYSTEM INTERFACE ${TNT_INCLUDE_DIR} ${JAMA_INCLUDE_DIR})
add_library(dep::tnt ALIAS dep_tnt)

# --- LAPACK + BLAS (OpenBLAS)
set(BLA_VENDOR OpenBLAS)
find_package(BLAS)
find_package(LAPACK)
if(NOT BLAS_FOUND OR NOT LAPACK_FOUND)
  unset(BLA_VENDOR)
  find_package(BLAS REQUIRED)
  find_package(LAPACK REQUIRED)
endif()
add_library(dep_lapack INTERFACE)
target_link_libraries(dep_lapack INTERFACE LAPACK::LAPACK BLAS::BLAS)
add_library(dep::lapack ALIAS dep_lapack)

# --- Open MPI
find_package(MPI COMPONENTS C CXX)
if(MPI_CXX_FOUND)
  add_library(dep_mpi INTERFACE)
  target_link_libraries(dep_mpi INTERFACE MPI::MPI_CXX)
  add_library(dep::mpi ALIAS dep_mpi)
  find_program(MPIEXEC_PROGRAM NAMES mpiexec mpirun)
endif()

# --- VTK 9.1, only the modules the system uses
find_package(VTK 9.1 REQUIRED COMPONENTS
  CommonCore CommonDataModel CommonExecutionModel CommonMath CommonTransforms
  FiltersCore FiltersGeneral FiltersModeling FiltersSources FiltersGeometry
  ImagingCore
  OPTIONAL_COMPONENTS RenderingCore RenderingOpenGL2 RenderingUI InteractionStyle RenderingFreeType)
add_library(dep_vtk INTERFACE)
target_link_libraries(dep_vtk INTERFACE
  VTK::CommonCore VTK::CommonDataModel VTK::CommonExecutionModel VTK::CommonMath
  VTK::CommonTransforms VTK::FiltersCore VTK::FiltersGeneral VTK::FiltersModeling
  VTK::FiltersSources VTK::FiltersGeometry VTK::ImagingCore)
add_library(dep::vtk ALIAS dep_vtk)
# Render windows with their X interactor (RenderingUI), for the VTK mesh
# extensions' windows; X11 for their own event loops.
find_package(X11)
if(TARGET VTK::RenderingOpenGL2 AND TARGET VTK::InteractionStyle AND TARGET VTK::RenderingUI AND X11_FOUND)
  add_library(dep_vtk_render INTERFACE)
  target_link_libraries(dep_vtk_render INTERFACE dep_vtk VTK::RenderingCore
    VTK::RenderingOpenGL2 VTK::InteractionStyle VTK::RenderingUI X11::X11)
  add_library(dep::vtk_render ALIAS dep_vtk_render)
endif()
# The VTK modules whose object factories a target registers when it is built
# with vtk_module_autoinit (render windows and interactors come from factories).
set(KELVANE_VTK_AUTOINIT_MODULES "")
foreach(_m VTK::RenderingCore VTK::RenderingOpenGL2 VTK::InteractionStyle VTK::RenderingUI)
  if(TARGET ${_m})
    list(APPEND KELVANE_VTK_AUTOINIT_MODULES ${_m})
  endif()
endforeach()

# --- OpenGL + GLU
set(OpenGL_GL_PREFERENCE GLVND)
find_package(OpenGL REQUIRED COMPONENTS OpenGL)
add_library(dep_gl INTERFACE)
target_link_libraries(dep_gl INTERFACE OpenGL::GL OpenGL::GLU)
add_library(dep::gl ALIAS dep_gl)

# --- wxWidgets 3.2 (GTK3): core, base, gl, net
if(KELVANE_BUILD_GUI)
  find_package(wxWidgets 3.2 REQUIRED COMPONENTS gl core net base)
  add_library(dep_wx INTERFACE)
  target_include_directories(dep_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
  target_compile_definitions(dep_wx INTERFACE ${wxWidgets_DEFINITIONS}
    $<$<CONFIG:Debug>:${wxWidgets_DEFINITIONS_DEBUG}>)
  target_compile_options(dep_wx INTERFACE ${wxWidgets_CXX_FLAGS})
  target_link_libraries(dep_wx INTERFACE ${wxWidgets_LIBRARIES} dep_gl)
  add_library(dep::wx ALIAS dep_wx)
endif()

# --- Octave's MEX support (MATLAB is not available here). Modules are built
# with the flags mkoctfile gives, so they load into this Octave as its own
# `mex` would build them; they are not built in sanitizer or fuzz trees
# (Octave cannot load instrumented modules), their mx-free kernels are.
find_program(MKOCTFILE_PROGRAM mkoctfile)
find_program(OCTAVE_CLI_PROGRAM octave-cli)
function(_kelvane_mkoctfile_flags out)
  set(_all "")
  foreach(_var ${ARGN})
    execute_process(COMMAND ${MKOCTFILE_PROGRAM} -p ${_var}
      OUTPUT_VARIABLE _v OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    separate_arguments(_v UNIX_COMMAND "${_v}")
    list(APPEND _all ${_v})
  endforeach()
  set(${out} ${_all} PARENT_SCOPE)
endfunction()
set(KELVANE_BUILD_MEX OFF)
if(MKOCTFILE_PROGRAM)
  _kelvane_mkoctfile_flags(_mex_includes INCFLAGS)
  _kelvane_mkoctfile_flags(_mex_cflags CPPFLAGS XTRA_CXXFLAGS CXXPICFLAG)
  _kelvane_mkoctfile_flags(_mex_ldflags DL_LDFLAGS LDFLAGS OCT_LINK_OPTS XTRA_CXXFLAGS)
  _kelvane_mkoctfile_flags(_mex_linkdeps OCT_LINK_DEPS)
  _kelvane_mkoctfile_flags(_mex_lapack LAPACK_LIBS BLAS_LIBS)
  list(TRANSFORM _mex_includes REPLACE "^-I" "")
  list(REMOVE_ITEM _mex_ldflags -shared)  # a MODULE library is shared already
  add_library(dep_mex INTERFACE)
  target_include_directories(dep_mex SYSTEM INTERFACE ${_mex_includes})
  target_compile_options(dep_mex INTERFACE ${_mex_cflags})
  add_library(dep::mex ALIAS dep_mex)
  # LAPACK and BLAS as Octave names them: the copy Octave itself loads, not a
  # second BLAS with its own thread pool. Kernels link it too, so their tests
  # run the same routines the modules do.
  add_library(dep_mex_lapack INTERFACE)
  target_link_libraries(dep_mex_lapack INTERFACE ${_mex_lapack})
  # An Octave built with 64-bit Fortran integers links an ILP64 LAPACK.
  find_file(OCTAVE_CONFIG_HEADER octave-config.h PATHS ${_mex_includes} NO_DEFAULT_PATH)
  if(OCTAVE_CONFIG_HEADER)
    file(STRINGS ${OCTAVE_CONFIG_HEADER} _f77_int REGEX "define OCTAVE_SIZEOF_F77_INT_TYPE 8")
    if(_f77_int)
      target_compile_definitions(dep_mex_lapack INTERFACE KELVANE_LAPACK_INT=int64_t)
    endif()
  endif()
  add_library(dep::mex_lapack ALIAS dep_mex_lapack)
  set(KELVANE_MEX_LINK_OPTIONS ${_mex_ldflags} CACHE INTERNAL "")
  set(KELVANE_MEX_LINK_DEPS ${_mex_linkdeps} CACHE INTERNAL "")
  if(NOT KELVANE_SANITIZE AND NOT KELVANE_FUZZ)
    set(KELVANE_BUILD_MEX ON)
  endif()
else()
  add_library(dep::mex_lapack ALIAS dep_lapack)
endif()

# kelvane_mex(<deliverable> SOURCES files... [LIBS targets...] [TEST_ONLY] [VTK])
# A MATLAB extension module on the standard MEX API, built with Octave's
# flags into <build>/mexbin/<deliverable>.mex (TEST_ONLY: <build>/tests/mexbin).
# It links the host layer (kelvane_mex_support) and LAPACK/BLAS as Octave
# names them, and exports mexFunction alone, so that no two modules (nor a
# module and Octave) interpose each other's symbols. No-op when modules are
# not built (no mkoctfile, sanitizer or fuzz tree).
# VTK: a module that links VTK stays mapped once loaded (-z nodelete): VTK's
# factories and exit-time teardown outlive the host's unloading of the module,
# and would run in unmapped code (Octave dies at exit once a render window
# interactor was made). Its object factories are registered (vtk_module_autoinit).
function(kelvane_mex name)
  cmake_parse_arguments(ARG "TEST_ONLY;VTK" "" "SOURCES;LIBS" ${ARGN})
  if(NOT KELVANE_BUILD_MEX)
    return()
  endif()
  set(_dir ${CMAKE_BINARY_DIR}/mexbin)
  if(ARG_TEST_ONLY)
    set(_dir ${CMAKE_BINARY_DIR}/tests/mexbin)
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${_dir}
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/cmake/mex-exports.map)
  target_link_options(${name} PRIVATE ${KELVANE_MEX_LINK_OPTIONS}
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/cmake/mex-exports.map)
  target_link_libraries(${name} PRIVATE kelvane_warnings kelvane_mex_support
    ${ARG_LIBS} dep::mex_lapack ${KELVANE_MEX_LINK_DEPS})
  if(ARG_VTK)
    target_link_options(${name} PRIVATE -Wl,-z,nodelete)
    vtk_module_autoinit(TARGETS ${name} MODULES ${KELVANE_VTK_AUTOINIT_MODULES})
  endif()
  set_property(GLOBAL APPEND PROPERTY KELVANE_MEX_MODULES ${name})
  if(NOT ARG_TEST_ONLY)
    install(TARGETS ${name} LIBRARY DESTINATION mex)
  endif()
endfunction()

# --- Tests and benchmarks
if(KELVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_program(XVFB_RUN_PROGRAM xvfb-run)
endif()
if(KELVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
