% yestrumal, STT Euler: 10^4 seeds in a 128 x 128 x 60 curved field, in
% points per second, beside stream3 on the field's major eigenvectors (same
% seeds, step and step limit, traced both ways).
1;
X = 128; Y = 128; Z = 60;
[gx, gy, gz] = ndgrid (0:X-1, 0:Y-1, 0:Z-1);
cx = 63.5; cy = 64.2;
r = hypot (gx - cx, gy - cy);
ex = -(gy - cy); ey = gx - cx; ez = 0.1 * r;  % helices about the z axis
n = sqrt (ex .^ 2 + ey .^ 2 + ez .^ 2) + eps;
ex ./= n; ey ./= n; ez ./= n;
inside = r > 8 & r < 60;
ex(! inside) = 0; ey(! inside) = 0; ez(! inside) = 0;
% Tensor 0.3 I + 0.9 e e' on the annulus, isotropic elsewhere (FA 0: tracking stops).
dt6 = zeros (X, Y, Z, 6);
iso = 0.5 * ! inside;
dt6(:, :, :, 1) = 0.3 * inside + 0.9 * ex .^ 2 + iso;
dt6(:, :, :, 2) = 0.3 * inside + 0.9 * ey .^ 2 + iso;
dt6(:, :, :, 3) = 0.3 * inside + 0.9 * ez .^ 2 + iso;
dt6(:, :, :, 4) = 0.9 * ex .* ey;
dt6(:, :, :, 5) = 0.9 * ex .* ez;
dt6(:, :, :, 6) = 0.9 * ey .* ez;

rand ('seed', 1);
nSeeds = 1e4;
angle = 2 * pi * rand (1, nSeeds);
radius = 12 + 44 * rand (1, nSeeds);
seeds = [cx + radius .* cos(angle); cy + radius .* sin(angle); 5 + 50 * rand(1, nSeeds)];
step = 0.5;
limit = 100;  % steps per direction: lengths [0.5 2 * limit * step]

function fibers = track (dt6, seeds, step, limit)
  evalc ('fibers = yestrumal (dt6, seeds, [1; 1; 1], 0, 1, step, 0.1, 90, 0, [0.5, 2 * limit * step]);');
end
t_ours = bench_time (@() track (dt6, seeds, step, limit), 3);
fibers = track (dt6, seeds, step, limit);
points_ours = sum (cellfun ('columns', fibers));

% stream3 takes meshgrid arrays (rows along y) and 1-based coordinates.
U = permute (ex, [2 1 3]); V = permute (ey, [2 1 3]); W = permute (ez, [2 1 3]);
sx = seeds(1, :) + 1; sy = seeds(2, :) + 1; sz = seeds(3, :) + 1;
lines = {};
function lines = both_ways (U, V, W, sx, sy, sz, step, limit)
  lines = [stream3(U, V, W, sx, sy, sz, [step, limit]), stream3(U, V, W, sx, sy, sz, [-step, limit])];
end
t_base = bench_time (@() both_ways (U, V, W, sx, sy, sz, step, limit), 1, false);
lines = both_ways (U, V, W, sx, sy, sz, step, limit);
points_base = sum (cellfun ('rows', lines));

printf ('  yestrumal: %d points in %.3f s (%.3g points/s); stream3: %d points in %.3f s (%.3g points/s)\n', ...
        points_ours, t_ours, points_ours / t_ours, points_base, t_base, points_base / t_base);
bench_ratio ('yestrumal STT Euler, per point', t_ours / points_ours, 'stream3, per point', t_base / points_base);
