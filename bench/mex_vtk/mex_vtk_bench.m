% The VTK mesh extensions, each beside mex_vtk_baseline doing the same VTK
% work straight from the arrays, runs interleaved, medians after a warm-up:
% lumtravic and sendorval (20 iterations) on a 500,000-vertex sphere,
% grevalost on a 128^3 blob, tamberlov on 256^3 without a window, and
% orvistane's call to first frame (as the X client sees it) beside a bare VTK
% window. Run by bench/mex_vtk/run-mex-vtk-bench (under a display).
1;
here = fileparts (mfilename ('fullpath'));
addpath (fullfile (here, '..', '..', 'tests', 'mex_vtk', 'support'));  % uv_sphere, xwin
build = fileparts (fileparts (which ('lumtravic')));
addpath (fullfile (build, 'tests', 'mexbin'));                        % mex_vtk_baseline
setenv ('KELVANE_BINARY_DIR', build);

function [t, t_base] = interleaved (f, f_base, repeats)
  % Median times of f and f_base, run one after the other REPEATS times after
  % one warm-up run of each.
  f ();
  f_base ();
  t = zeros (1, repeats);
  t_base = zeros (1, repeats);
  for k = 1:repeats
    t(k) = bench_time (f, 1, false);
    t_base(k) = bench_time (f_base, 1, false);
  end
  t = median (t);
  t_base = median (t_base);
end

function blob = blob_volume (n)
  % Two overlapping balls in an n^3 volume.
  [x, y, z] = ndgrid (0:n-1);
  s = n / 128;
  blob = double ((x - 52 * s) .^ 2 + (y - 60 * s) .^ 2 + (z - 64 * s) .^ 2 <= (38 * s) ^ 2 | ...
                 (x - 84 * s) .^ 2 + (y - 76 * s) .^ 2 + (z - 60 * s) .^ 2 <= (26 * s) ^ 2);
end

function seconds = first_frame (open, title)
  start = tic ();
  open ();
  assert (xwin ('frame', title, '60'), 0);
  seconds = toc (start);
end

[v, f] = uv_sphere (501, 1000);
sphere = struct ('vertices', v, 'triangles', f);
printf ('sphere: %d vertices, %d triangles\n', columns (v), columns (f));

% lumtravic: normals, curvature, colours.
a = lumtravic (sphere);
b = mex_vtk_baseline ('curvature', sphere);
assert (a.curvature, b.curvature);
assert (a.colors, b.colors);
[t, t_base] = interleaved (@() lumtravic (sphere), @() mex_vtk_baseline ('curvature', sphere), 9);
bench_ratio ('lumtravic', t, 'baseline: normals and curvature', t_base);

% sendorval: 20 Laplacian iterations and normals.
smooth = setfield (sphere, 'smooth_iterations', 20);
a = sendorval (smooth);
b = mex_vtk_baseline ('smooth', smooth);
assert (a.vertices, b.vertices);
[t, t_base] = interleaved (@() sendorval (smooth), @() mex_vtk_baseline ('smooth', smooth), 9);
bench_ratio ('sendorval', t, 'baseline: smoothing and normals', t_base);

% grevalost: marching cubes on a 128^3 blob.
labels = blob_volume (128);
a = grevalost (labels);
b = mex_vtk_baseline ('volume', labels);
assert (a.vertices, b.vertices);
assert (a.triangles, b.triangles);
printf ('blob: %d vertices, %d triangles\n', columns (a.vertices), columns (a.triangles));
[t, t_base] = interleaved (@() grevalost (labels), @() mex_vtk_baseline ('volume', labels), 9);
bench_ratio ('grevalost', t, 'baseline: marching cubes and normals', t_base);

% tamberlov: the whole pipeline on 256^3, no window.
volume = blob_volume (256);
d = int32 ([256 256 256]);
a = tamberlov (volume, d, 0.5);
b = mex_vtk_baseline ('isosurface', volume, d, 0.5);
assert (a, b);
printf ('isosurface: %d vertices, %d faces\n', rows (a.vertices), rows (a.faces));
[t, t_base] = interleaved (@() tamberlov (volume, d, 0.5), @() mex_vtk_baseline ('isosurface', volume, d, 0.5), 5);
bench_ratio ('tamberlov', t, 'baseline: the same VTK pipeline', t_base);

% orvistane: from the call to the first frame on screen, beside a bare VTK
% window rendered in the call. Each window is closed before the next opens.
evalc ('orvistane ([], []);');  % the banner, once
t = zeros (1, 5);
t_base = zeros (1, 5);
for k = 0:5
  evalc ('t_mod = first_frame (@() orvistane (v, f), sprintf (''Kelvane %02d'', k));');
  evalc ('orvistane ([], []);');
  t_b = first_frame (@() mex_vtk_baseline ('window', v, f), 'Baseline');
  mex_vtk_baseline ('close');
  if (k > 0)  % the first of each is the warm-up
    t(k) = t_mod;
    t_base(k) = t_b;
  end
end
bench_ratio ('orvistane', median (t), 'baseline: a bare VTK window', median (t_base));
