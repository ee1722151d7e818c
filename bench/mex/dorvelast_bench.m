% dorvelast: set-up and 10^6 samples of a 64 x 64 x 40 tensor volume, beside
% interpn(..., 'spline') of the six components. Octave's spline interpolation
% evaluates on grids only (scattered points make it build the whole grid of
% every coordinate), so the points are the 125 x 100 x 80 grid spanning the
% volume, handed to dorvelast as a 10^6 x 3 list.
1;
rand ('seed', 4);
V = rand (64, 64, 40, 6);
[XI, YI, ZI] = ndgrid (linspace (1, 64, 125), linspace (1, 64, 100), linspace (1, 40, 80));
points = [XI(:), YI(:), ZI(:)] - 0.5;  % voxel centres at 0.5, 1.5, ... with unit voxels and the default origin
function T = run_dorvelast (V, points)
  evalc ('T = dorvelast (V, points, [1 1 1]);');  % quiet: it prints a line
end
t_ours = bench_time (@() run_dorvelast (V, points), 3);
function out = six_splines (V, XI, YI, ZI)
  out = zeros (numel (XI), 6);
  for c = 1:6
    out(:, c) = reshape (interpn (V(:, :, :, c), XI, YI, ZI, 'spline'), [], 1);
  end
end
t_base = bench_time (@() six_splines (V, XI, YI, ZI), 1, false);
bench_ratio ('dorvelast, set-up and 10^6 points', t_ours, 'interpn spline of six components', t_base);
