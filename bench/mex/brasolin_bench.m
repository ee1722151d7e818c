% brasolin on 64 x 64 x 40 voxels of 60 volumes, beside pinv(X) * log(S)
% and an eig loop for FA and the principal direction; then bootstrap fits
% (M = 100, both kinds) per voxel and sample beside a plain fit per voxel.
1;
randn ('seed', 2);
N = 60;
g = randn (N, 3);
g = g ./ sqrt (sum (g .^ 2, 2));
b = [zeros(4, 1); 1000 * ones(N - 4, 1)];
X = [ones(N, 1), -b .* g(:, 1) .^ 2, -b .* g(:, 2) .^ 2, -b .* g(:, 3) .^ 2, ...
     -2 * b .* g(:, 1) .* g(:, 2), -2 * b .* g(:, 1) .* g(:, 3), -2 * b .* g(:, 2) .* g(:, 3)];
nVox = 64 * 64 * 40;
C = [log(800) + 0.1 * randn(1, nVox); 1e-3 * (1 + 0.5 * rand (3, nVox)); 2e-4 * randn(3, nVox)];
S = exp (X * C) .* (1 + 0.02 * randn (N, nVox));  % N x nVox
dw = reshape (S', 64, 64, 40, N);

function outputs = fit (nout, varargin)
  outputs = cell (1, nout);
  evalc ('[outputs{:}] = brasolin (varargin{:});');
end
t_ours = bench_time (@() fit (2, dw, X), 3);

function [c, fa, pdd] = octave_fit (X, S)
  c = pinv (X) * log (S);
  n = columns (S);
  fa = zeros (1, n);
  pdd = zeros (3, n);
  for i = 1:n
    d = c(:, i);
    [V, D] = eig ([d(2) d(5) d(6); d(5) d(3) d(7); d(6) d(7) d(4)]);
    l = diag (D);
    md = mean (l);
    fa(i) = norm (l - md) / norm (l);
    pdd(:, i) = V(:, 3) * fa(i);
  end
end
t_base = bench_time (@() octave_fit (X, S), 1, false);
bench_ratio ('brasolin, 163840 voxels', t_ours, 'pinv(X)*log(S) and an eig loop', t_base);

% Bootstrap: 100 samples on a tenth of the volume; per voxel and sample
% against the plain fit per voxel above.
M = 100;
perm = randi (N, N, M);
perm(1, :) = randi (4, 1, M);
part = dw(:, :, 1:4, :);
nPart = 64 * 64 * 4;
for residual = [0 1]
  t_boot = bench_time (@() fit (5, part, X, 1 - residual, perm), 1);
  names = {'repetition', 'residual'};
  bench_ratio (sprintf ('brasolin %s bootstrap, per voxel and sample', names{residual + 1}), t_boot / (nPart * M), ...
               'brasolin plain fit, per voxel', t_ours / nVox);
end
