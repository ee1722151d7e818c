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
  OPTIONAL_COMPONENTS RenderingCore RenderingOpenGL2 InteractionStyle RenderingFreeType)
add_library(dep_vtk INTERFACE)
target_link_libraries(dep_vtk INTERFACE
  VTK::CommonCore VTK::CommonDataModel VTK::CommonExecutionModel VTK::CommonMath
  VTK::CommonTransforms VTK::FiltersCore VTK::FiltersGeneral VTK::FiltersModeling
  VTK::FiltersSources VTK::FiltersGeometry VTK::ImagingCore)
add_library(dep::vtk ALIAS dep_vtk)
if(TARGET VTK::RenderingOpenGL2 AND TARGET VTK::InteractionStyle)
  add_library(dep_vtk_render INTERFACE)
  target_link_libraries(dep_vtk_render INTERFACE dep_vtk VTK::RenderingCore
    VTK::RenderingOpenGL2 VTK::InteractionStyle)
  add_library(dep::vtk_render ALIAS dep_vtk_render)
endif()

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

# --- Octave's MEX support (MATLAB is not available here)
find_program(MKOCTFILE_PROGRAM mkoctfile)
find_program(OCTAVE_CLI_PROGRAM octave-cli)
if(MKOCTFILE_PROGRAM)
  execute_process(COMMAND ${MKOCTFILE_PROGRAM} -p OCTINCLUDEDIR
    OUTPUT_VARIABLE OCTAVE_INCLUDE_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  execute_process(COMMAND ${MKOCTFILE_PROGRAM} -p OCTLIBDIR
    OUTPUT_VARIABLE OCTAVE_LIB_DIR OUTPUT_STRIP_TRAILING_WHITESPACE)
  add_library(dep_mex INTERFACE)
  target_include_directories(dep_mex SYSTEM INTERFACE ${OCTAVE_INCLUDE_DIR} ${OCTAVE_INCLUDE_DIR}/..)
  target_link_directories(dep_mex INTERFACE ${OCTAVE_LIB_DIR})
  target_link_libraries(dep_mex INTERFACE octinterp octave)
  add_library(dep::mex ALIAS dep_mex)
endif()

# kelvane_mex(<name> SOURCES ... [LIBS ...]): a MATLAB extension module built on
# the standard MEX API, loadable by Octave (file <name>.mex).
function(kelvane_mex name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT TARGET dep::mex)
    message(STATUS "mkoctfile not found: module ${name} is not built")
    return()
  endif()
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PREFIX "" SUFFIX ".mex"
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/mexbin)
  target_link_libraries(${name} PRIVATE kelvane_warnings dep::mex ${ARG_LIBS})
endfunction()

# --- Tests and benchmarks
if(KELVANE_BUILD_TESTS)
  find_package(GTest REQUIRED)
  find_program(XVFB_RUN_PROGRAM xvfb-run)
endif()
if(KELVANE_BUILD_BENCH)
  find_package(benchmark REQUIRED)
endif()
