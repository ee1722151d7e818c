% The resampling modules against interpn and interp2 doing the same
% interpolation: lurmaspin and sebrando on 128^3, kolmerant on 2000^2,
% vendaro 256 x 256 x 20 with 2 x 2 x 2 supersampling.
1;

vol = rand (128, 128, 128);
n = numel (vol);

% lurmaspin: 128^3 points of the flat stack.
samp = [1 + 126.9 * rand(n, 1), 1 + 126.9 * rand(n, 1), 1 + 126.9 * rand(n, 1)];
flat = vol(:)';
t_base = bench_time (@() interpn (vol, samp(:, 2), samp(:, 1), samp(:, 3), 'linear', 0), 3);
t = bench_time (@() lurmaspin (flat, [128 128], 128, samp), 3);
bench_ratio ('lurmaspin', t, 'interpn', t_base);

% sebrando: every voxel displaced.
d1 = randn (size (vol)); d2 = randn (size (vol)); d3 = randn (size (vol));
[k, j, i] = ndgrid (1:128, 1:128, 1:128);
t_base = bench_time (@() interpn (vol, k - d1, j - d2, i - d3, 'linear', vol(1)), 3);
t = bench_time (@() sebrando (vol, d1, d2, d3), 3);
bench_ratio ('sebrando', t, 'interpn', t_base);
clear k j i d1 d2 d3 samp flat

% kolmerant: 2000^2 positions.
T = rand (2000);
X = 1 + 1998.9 * rand (2000); Y = 1 + 1998.9 * rand (2000);
t_base = bench_time (@() interp2 (T, Y, X, 'linear'), 3);
t = bench_time (@() kolmerant (T, X, Y), 3);
bench_ratio ('kolmerant', t, 'interp2', t_base);
clear T X Y

% vendaro: 256 x 256 x 20 rotated slices, volume sampled twice as finely.
function out = averaged_interpn (vol, n, rot, trans)
  D = 2;
  [K, J, I] = ndgrid (1:n(2), 1:n(1), 1:n(3));
  total = zeros (size (K));
  for s = 0:D - 1
    for t = 0:D - 1
      for u = 0:D - 1
        q = [J(:) - 0.25 + t / D, K(:) - 0.25 + u / D, I(:) - 0.25 + s / D]';
        p = (rot * q + trans(:)) * 2;
        total(:) += interpn (vol, p(2, :), p(1, :), p(3, :), 'linear', NaN)';
      end
    end
  end
  out = total / D^3;
  out(isnan (out)) = 0;
end
volume = rand (160, 160, 48);
ang = 0.2;
rot = [cos(ang), -sin(ang), 0; sin(ang), cos(ang), 0; 0, 0, 1];
trans = [20 -5 2];
t_base = bench_time (@() averaged_interpn (volume, [256 256 20], rot, trans), 3);
t = bench_time (@() vendaro (volume, 256, 256, 20, [1 1 1; 2 2 2], rot, trans), 3);
bench_ratio ('vendaro (2x2x2 sub-positions)', t, 'averaged interpn', t_base);
