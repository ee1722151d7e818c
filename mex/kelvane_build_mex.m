function kelvane_build_mex (outdir, names)
% KELVANE_BUILD_MEX  Builds the toolbox's extension modules with this host's mex.
%
%   kelvane_build_mex                   every module, into <toolbox>/mexbin
%   kelvane_build_mex (OUTDIR)          every module, into OUTDIR
%   kelvane_build_mex (OUTDIR, NAMES)   the modules named in the cell array NAMES
%
% Runs in MATLAB (R2017b or later, with a C++17 compiler set up by
% "mex -setup C++") and in Octave (mkoctfile). Afterwards put the output
% folder on the path: addpath (OUTDIR). The modules link the host's own LAPACK
% and BLAS (MATLAB's libmwlapack and libmwblas, or the ones Octave names).
%
% The VTK mesh extensions (sources under mex_vtk/) need VTK 9 and, for their
% windows, X11: VTK's headers are looked for under /usr/include/vtk-* and
% /usr/local/include/vtk-* unless the environment names them (VTK_INCLUDE_DIR;
% VTK_LIBRARY_DIR for the libraries, VTK_VERSION for their suffix, as 9.1).

  root = fileparts (fileparts (mfilename ('fullpath')));
  if (nargin < 1 || isempty (outdir))
    outdir = fullfile (root, 'mexbin');
  end
  modules = module_table ();
  if (nargin < 2)
    modules = modules(~[modules.test_only]);
  else
    known = {modules.name};
    unknown = setdiff (names, known);
    if (~isempty (unknown))
      error ('kelvane_build_mex: no module named %s', strjoin (unknown, ', '));
    end
    modules = modules(ismember (known, names));
  end
  if (~exist (outdir, 'dir'))
    mkdir (outdir);
  end

  octave = exist ('OCTAVE_VERSION', 'builtin') ~= 0;
  includes = {['-I' fullfile(root, 'mex', 'common')], ['-I' fullfile(root, 'mex', 'common', 'host')], ...
              ['-I' fullfile(root, 'common')]};
  if (octave)
    flags = {'-DNDEBUG'};
    libs = [strsplit(strtrim (mkoctfile ('-p', 'LAPACK_LIBS'))), strsplit(strtrim (mkoctfile ('-p', 'BLAS_LIBS')))];
    if (isunix () && ~ismac ())
      % Export mexFunction alone, as the CMake build does.
      libs{end+1} = ['-Wl,--version-script=' fullfile(root, 'cmake', 'mex-exports.map')];
    end
    % Octave's own compiler flags unless the caller set CXXFLAGS.
    old_cxxflags = getenv ('CXXFLAGS');
    cxxflags = old_cxxflags;
    if (isempty (cxxflags))
      cxxflags = strtrim (mkoctfile ('-p', 'CXXFLAGS'));
    end
    setenv ('CXXFLAGS', [cxxflags ' -std=gnu++17']);
    restore = onCleanup (@() setenv ('CXXFLAGS', old_cxxflags));
  else
    flags = {'-R2017b', '-DNDEBUG', 'CXXFLAGS=$CXXFLAGS -std=c++17'};
    libs = {'-lmwlapack', '-lmwblas', '-lut'};  % libut: the interrupt query
  end

  % The shared sources are compiled once, then linked into every module.
  objdir = tempname ();
  mkdir (objdir);
  remove_objects = onCleanup (@() rmdir (objdir, 's'));
  shared = [list_sources(root, 'mex/common/*.cpp'), list_sources(root, 'mex/common/host/*.cpp')];
  objects = compile_objects (octave, shared, objdir, [flags, includes]);
  is_vtk = arrayfun (@(m) any (strncmp (m.sources, 'mex_vtk/', 8)), modules);
  if (any (is_vtk))
    vtk = vtk_options (root, octave);
    % In folders of their own: some of their files share a name.
    vtk.objects = {};
    for g = 1:numel (vtk.sources)
      group_dir = fullfile (objdir, sprintf ('vtk%d', g));
      mkdir (group_dir);
      vtk.objects = [vtk.objects, compile_objects(octave, vtk.sources{g}, group_dir, [flags, includes, vtk.includes])];
    end
  end

  for k = 1:numel (modules)
    m = modules(k);
    sources = {};
    for s = 1:numel (m.sources)
      sources = [sources, list_sources(root, m.sources{s})];
    end
    module_includes = unique (cellfun (@(f) ['-I' fileparts(f)], sources, 'UniformOutput', false));
    module_objects = objects;
    module_libs = libs;
    if (is_vtk(k))
      module_includes = [module_includes, vtk.includes];
      module_objects = [module_objects, vtk.objects];
      module_libs = [vtk.libs, module_libs];
    end
    module_flags = flags;
    if (octave && strcmp (m.name, 'orvistane'))
      % Its banner shows when it was built (__DATE__ and __TIME__), which the
      % flags of Debian's Octave warn about (-Wdate-time); as in the CMake build.
      module_flags{end+1} = '-Wno-date-time';
    end
    target = fullfile (outdir, [m.name '.' mexext()]);
    fprintf ('kelvane_build_mex: %s\n', m.name);
    if (octave)
      mex ('-o', target, module_flags{:}, includes{:}, module_includes{:}, sources{:}, module_objects{:}, ...
           module_libs{:});
    else
      mex ('-output', target, module_flags{:}, includes{:}, module_includes{:}, sources{:}, module_objects{:}, ...
           module_libs{:});
    end
  end
end

function vtk = vtk_options (root, octave)
  % What the VTK mesh extensions add to a build: their mesh and window code
  % with the server's mesh code it stands on, VTK's and X11's headers and
  % libraries. A module that links VTK stays loaded once loaded (-z nodelete):
  % VTK's exit-time teardown must not run in unloaded code.
  include_dir = getenv ('VTK_INCLUDE_DIR');
  if (isempty (include_dir))
    found = [dir('/usr/include/vtk-*'); dir('/usr/local/include/vtk-*')];
    if (isempty (found))
      error ('kelvane_build_mex: VTK not found; set VTK_INCLUDE_DIR');
    end
    include_dir = fullfile (found(end).folder, found(end).name);
  end
  version = getenv ('VTK_VERSION');
  if (isempty (version))
    version = regexp (include_dir, 'vtk-([0-9.]+)$', 'tokens', 'once');
    version = version{1};
  end
  core = {'server/core/CDoubleArray.cpp', 'server/core/CGrayVolume.cpp', 'server/core/CMeshData.cpp', ...
          'server/core/CParametersMap.cpp', 'server/core/CVTKFilter.cpp', 'server/core/KsmFile.cpp', ...
          'server/core/MeshCurvature.cpp', 'server/core/NumberConversion.cpp', 'common/AtomicFileWriter.cpp', ...
          'common/SaveRun.cpp', 'common/SyncedVersion.cpp', 'common/OutputLock.cpp', 'common/ProgramExit.cpp'};
  vtk.sources = {cellfun(@(f) fullfile (root, f), core, 'UniformOutput', false), ...
                 [list_sources(root, 'mex_vtk/common/*.cpp'), list_sources(root, 'mex_vtk/host/*.cpp'), ...
                  list_sources(root, 'mex_vtk/render/*.cpp')]};
  vtk.includes = [cellfun(@(d) ['-I' fullfile(root, d)], ...
                          {'mex_vtk', 'mex_vtk/common', 'mex_vtk/host', 'mex_vtk/render', 'server/core', 'server'}, ...
                          'UniformOutput', false), {['-I' include_dir]}];
  modules = {'CommonCore', 'CommonDataModel', 'CommonExecutionModel', 'CommonMath', 'FiltersCore', ...
             'RenderingCore', 'RenderingOpenGL2', 'RenderingUI', 'InteractionStyle'};
  vtk.libs = cellfun (@(m) ['-lvtk' m '-' version], modules, 'UniformOutput', false);
  library_dir = getenv ('VTK_LIBRARY_DIR');
  if (~isempty (library_dir))
    vtk.libs = [{['-L' library_dir]}, vtk.libs];
  end
  vtk.libs = [vtk.libs, {'-lX11', '-lpthread', '-lz'}];
  if (isunix () && ~ismac ())
    if (octave)
      vtk.libs{end+1} = '-Wl,-z,nodelete';
    else
      vtk.libs{end+1} = 'LDFLAGS=$LDFLAGS -Wl,-z,nodelete';
    end
  end
end

function modules = module_table ()
  % One row per module: its deliverable name and its sources (globs relative
  % to the toolbox root). Test-only modules are built only when named.
  rows = {
    % name             sources                                      test only
    'brasolin',        {'mex/brasolin/*.cpp'},                      false
    'dorvelast',       {'mex/dorvelast/*.cpp'},                     false
    'quenmarot',       {'mex/quenmarot/*.cpp'},                     false
    'yestrumal',       {'mex/yestrumal/*.cpp'},                     false
    'tembrisk',        {'mex/tembrisk/*.cpp'},                      false
    'fendrovul',       {'mex/fendrovul/*.cpp'},                     false
    'garmuzet',        {'mex/garmuzet/*.cpp', 'mex/fendrovul/AffineHistogram.cpp'}, false
    'pelvimorn',       {'mex/pelvimorn/*.cpp'},                     false
    'sapreltin',       {'mex/sapreltin/*.cpp'},                     false
    'lurmaspin',       {'mex/lurmaspin/*.cpp'},                     false
    'vendaro',         {'mex/vendaro/*.cpp'},                       false
    'Drevanok',        {'mex/Drevanok/*.cpp'},                      false
    'Morquelin',       {'mex/Morquelin/*.cpp'},                     false
    'sebrando',        {'mex/sebrando/*.cpp'},                      false
    'kolmerant',       {'mex/kolmerant/*.cpp'},                     false
    'zulbestra',       {'mex/zulbestra/*.cpp'},                     false
    'prensolk',        {'mex/prensolk/*.cpp'},                      false
    'vornebil',        {'mex/vornebil/*.cpp'},                      false
    'lastrovin',       {'mex/lastrovin/*.cpp'},                     false
    'zantribel',       {'mex/zantribel/*.cpp'},                     false
    'histogram',       {'mex/histogram/*.cpp', 'mex/zantribel/EqualWidthHistogram.cpp'}, false
    'dravestil',       {'mex/dravestil/*.cpp'},                     false
    'dravoline',       {'mex/dravoline/*.cpp'},                     false
    'ferumbalt',       {'mex/ferumbalt/*.cpp'},                     false
    'goskaveld',       {'mex/goskaveld/*.cpp'},                     false
    'holbrenik',       {'mex/holbrenik/*.cpp'},                     false
    'kesprivan',       {'mex/kesprivan/*.cpp'},                     false
    'kivelmarn',       {'mex/kivelmarn/*.cpp'},                     false
    'palmerusk',       {'mex/palmerusk/*.cpp'},                     false
    'quindarel',       {'mex/quindarel/*.cpp', 'mex/trunsavel/EdgeCrossing.cpp'}, false
    'tirpalune',       {'mex/tirpalune/*.cpp'},                     false
    'tivanorel',       {'mex/tivanorel/*.cpp'},                     false
    'trunsavel',       {'mex/trunsavel/*.cpp'},                     false
    'welkanzo',        {'mex/welkanzo/*.cpp'},                      false
    'lumtravic',       {'mex_vtk/lumtravic/*.cpp'},                 false
    'sendorval',       {'mex_vtk/sendorval/*.cpp'},                 false
    'grevalost',       {'mex_vtk/grevalost/*.cpp'},                 false
    'tamberlov',       {'mex_vtk/tamberlov/*.cpp'},                 false
    'orvistane',       {'mex_vtk/orvistane/*.cpp'},                 false
    'kelvane_probe',   {'tests/mex/harness/kelvane_probe.cpp'},     true
    'bulmarest',       {'mex/bulmarest/*.cpp'},                     false
    'tesquiva',        {'mex/tesquiva/*.cpp'},                      false
    'spelvadur',       {'mex/spelvadur/*.cpp'},                     false
    'nordavix',        {'mex/nordavix/*.cpp'},                      false
    'mulverac',        {'mex/mulverac/*.cpp'},                      false
  };
  modules = struct ('name', rows(:, 1), 'sources', rows(:, 2), 'test_only', rows(:, 3));
end

function files = list_sources (root, pattern)
  found = dir (fullfile (root, pattern));
  files = cellfun (@(n) fullfile (root, fileparts (pattern), n), {found.name}, 'UniformOutput', false);
  if (isempty (files))
    error ('kelvane_build_mex: no sources match %s', pattern);
  end
end

function objects = compile_objects (octave, sources, objdir, flags)
  objects = cell (1, numel (sources));
  for k = 1:numel (sources)
    [~, base] = fileparts (sources{k});
    if (octave)
      objects{k} = fullfile (objdir, [base '.o']);
      mex ('-c', '-o', objects{k}, flags{:}, sources{k});
    else
      mex ('-c', '-outdir', objdir, flags{:}, sources{k});
      found = dir (fullfile (objdir, [base '.o*']));
      objects{k} = fullfile (objdir, found(1).name);
    end
  end
end
