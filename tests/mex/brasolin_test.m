% brasolin: log-linear tensor fit, outlier rejection, bootstrap statistics.
1;

function X = design (N, seed)
  % Two b = 0 volumes, the rest b = 1000 in random directions.
  randn ('seed', seed);
  g = randn (N, 3);
  g = g ./ sqrt (sum (g .^ 2, 2));
  b = [0; 0; 1000 * ones(N - 2, 1)];
  X = [ones(N, 1), -b .* g(:, 1) .^ 2, -b .* g(:, 2) .^ 2, -b .* g(:, 3) .^ 2, ...
       -2 * b .* g(:, 1) .* g(:, 2), -2 * b .* g(:, 1) .* g(:, 3), -2 * b .* g(:, 2) .* g(:, 3)];
end

function C = coefficients (n)
  % n voxels of distinct, anisotropic tensors (one per column).
  C = zeros (7, n);
  for i = 1:n
    C(:, i) = [log(700 + 30 * i); 1.2e-3 + 1e-4 * i; 0.5e-3; 0.3e-3 + 5e-5 * mod(i, 3); 1e-4; -5e-5 * i; 2e-5];
  end
end

function T = tensor_of (c)
  T = [c(2) c(5) c(6); c(5) c(3) c(7); c(6) c(7) c(4)];
end

function [md, fa, v] = summary_of (c)
  [V, D] = eig (tensor_of (c));
  [l, k] = sort (diag (D));
  md = mean (l);
  if (md <= 0)
    fa = 0;
  else
    fa = min (1, max (0, norm (l - md) / norm (l)));
  end
  v = V(:, k(3));
end

function P = pinv_rcond (A)
  % LAPACK's dgelss with rcond 1e-6: singular values below 1e-6 of the largest count as zero.
  P = pinv (A, 1e-6 * max (svd (A)));
end

function [mdS, faS, dispersion] = bootstrap_reference (S, X, perm, residual)
  % The bootstrap statistics of one voxel written out in Octave.
  logS = log (S(:));
  c = pinv_rcond (X) * logS;
  M = columns (perm);
  md = zeros (1, M); fa = md; v = zeros (3, M);
  if (residual)
    w = exp (X * c);
    Xw = X .* w;
    XwInv = pinv_rcond (Xw);
    h = w .* sum (X .* XwInv', 2);
    pl = X * (XwInv * (w .* logS));
    r = (logS - pl) .* w ./ sqrt (1 - h);
  end
  for b = 1:M
    p = perm(:, b);
    if (residual)
      cb = XwInv * (w .* (pl + (r(p) - mean (r)) ./ w));
    else
      cb = pinv_rcond (X(p, :)) * logS(p);
    end
    [md(b), fa(b), v(:, b)] = summary_of (cb);
  end
  if (! (sum (md) > 0))
    mdS = faS = dispersion = 0;
    return;
  end
  mdS = sqrt (sum ((mean (md) - md) .^ 2) / M);
  faS = sqrt (sum ((mean (fa) - fa) .^ 2) / M);
  lmax = max (eig (v * v' / M));
  dispersion = asin (sqrt (max (0, (M - M * lmax) / (M - 1))));
end

function outputs = fit (varargin)
  % All five outputs (or two without permutations), printing nothing.
  n = 2 + 3 * (nargin >= 4 && ! isempty (varargin{4}));
  outputs = cell (1, n);
  evalc ('[outputs{:}] = brasolin (varargin{:});');
end

% --- Noise-free data, N = 30: the coefficients, against pinv(X) * log(S);
% FA and the principal direction against eig.
N = 30;
X = design (N, 1);
C = coefficients (6);
S = exp (X * C)';  % 6 voxels x N
dw = reshape (S, 3, 2, 1, N);
out = fit (dw, X);
[dt, pdd] = out{:};
assert (size (dt), [3 2 1 7]);
assert (size (pdd), [3 2 1 3]);
dt2 = reshape (dt, 6, 7)';
assert (max (abs (dt2 - pinv (X) * log (S')) ./ (abs (pinv (X) * log (S')) + 1e-3)) < 1e-10);
assert (dt2, C, 1e-10 * max (abs (C(:))));
pdd2 = reshape (pdd, 6, 3);
for i = 1:6
  [md, fa, v] = summary_of (C(:, i));
  assert (norm (pdd2(i, :)), fa, 1e-10);
  assert (abs (pdd2(i, :) * v), fa, 1e-10);  % along v, up to sign
end

% --- P x N data gives P x 7 and P x 3; a voxel of zeros: zero tensor, FA and pdd 0.
S0 = [S; zeros(1, N)];
out = fit (S0, X);
[dt, pdd] = out{:};
assert (size (dt), [7 7]);
assert (size (pdd), [7 3]);
assert (dt(7, 2:7), zeros (1, 6));
assert (dt(7, 1), log (1e-6), 1e-12);  % every log-signal is ln(1e-6)
assert (pdd(7, :), zeros (1, 3));
assert (dt(1:6, :), dt2', 1e-10 * max (abs (C(:))));

% --- A corrupted volume is rejected: the fit equals the fit without it.
Sc = S(1, :);
Sc(9) = 3 * Sc(9);
[text, message] = capture_output ('[dtc, pddc] = brasolin (Sc, X, [], [], [], 300);');
assert (message, '');
keep = [1:8, 10:N];
assert (dtc', pinv (X(keep, :)) * log (Sc(keep))', 1e-9 * max (abs (C(:))));
assert (! isempty (strfind (text, sprintf ('Outlier rejection threshold 90000.00 rejected 1 outliers across 1 voxels.\n'))));
% A threshold no volume exceeds changes nothing; one that most exceed keeps the plain fit but counts them.
dtn = fit (Sc, X, [], [], [], 1e6){1};
assert (dtn', pinv (X) * log (Sc'), 1e-9 * max (abs (C(:))));
[text, message] = capture_output ('dtm = brasolin (Sc, X, [], [], [], 1e-3);');
assert (dtm, dtn, 1e-12);
assert (! isempty (regexp (text, 'rejected [0-9]+ outliers across 1 voxels')));
% N <= 4: the minimum-norm fit through every sample; no volume may go.
X4 = X([1 3 4 5], :);
S4 = exp (X4 * C(:, 1))';
S4(3) = 5 * S4(3);
[text, message] = capture_output ('dt4 = brasolin (S4, X4, [], [], [], 1);');
assert (dt4', pinv (X4) * log (S4'), 1e-9);
assert (! isempty (strfind (text, 'rejected 0 outliers across 0 voxels')));

% --- Both bootstraps against the formulas written out in Octave, on five voxels of noisy data.
randn ('seed', 7);
rand ('seed', 7);
N = 20;
X = design (N, 2);
C = coefficients (5);
S = exp (X * C)' .* (1 + 0.03 * randn (5, N));
M = 15;
perm = randi (N, N, M);
perm(1, :) = randi (2, 1, M);  % a b = 0 volume in every sample: every design of full rank
for residual = [0 1]
  out = fit (S, X, 1 - residual, perm);
  assert (size (out{3}), [5 1]);
  for i = 1:5
    [mdS, faS, dispersion] = bootstrap_reference (S(i, :), X, perm, residual);
    assert ([out{3}(i), out{4}(i), out{5}(i)], [mdS, faS, dispersion], 1e-8 * [mdS faS dispersion] + 1e-14);
  end
  assert (all ([out{3}; out{4}; out{5}] > 0));
end
% Samples without b = 0 volumes are rank-deficient: inverted as dgelss does (rcond 1e-6).
degenerate = perm;
degenerate(:, 3) = randi ([3 N], N, 1);
out = fit (S, X, 1, degenerate);
for i = 1:5
  [mdS, faS, dispersion] = bootstrap_reference (S(i, :), X, degenerate, false);
  assert ([out{3}(i), out{4}(i), out{5}(i)], [mdS, faS, dispersion], 1e-8 * [mdS faS dispersion] + 1e-14);
end
% The flag's value decides: below 1 residual, else repetition (also by default).
assert (fit (S, X, 0.5, perm){5}, fit (S, X, 0, perm){5});
assert (fit (S, X, [], perm){5}, fit (S, X, 7, perm){5});
% Identical permutations: every sample the same direction, dispersion 0 up
% to rounding (which may fall below 0: clamped, not NaN).
same = repmat (randperm (N)', 1, 6);
out = fit (S, X, 1, same);
assert (all (out{5} >= 0 & out{5} < 1e-7));
assert (out{3}, zeros (5, 1), 1e-18);
% One permutation: the dispersion divides 0 by M - 1 = 0.
out = fit (S, X, 1, perm(:, 1));
assert (all (isnan (out{5})));
% N = 7 in the residual bootstrap: every leverage is 1, the statistics are not numbers (the fit is kept).
X7 = X([1 3:8], :);
out = fit (S(:, [1 3:8]), X7, 0, randi (7, 7, 4));
assert (all (isnan ([out{3}; out{4}; out{5}])));
assert (all (isfinite (out{1}(:))));
% The progress line: every nVox / 10 voxels, and at least every voxel.
[text, message] = capture_output ('dtb = brasolin (S, X, 1, perm);');
expected = sprintf (['Inverting matrix for 20 volumes...\nInverting 15 permuted matrices for bootstrap...\n' ...
                      'Tensor fitting with 15 bootstrap iterations (0.0 million tensor fits)...\n' ...
                      'Beginning to process 5 voxels.\nvoxel 0 of 5...\nvoxel 1 of 5...\n']);
assert (strncmp (text, expected, numel (expected)));

% --- Permutation indices outside 1..N end the call before any fit, in both modes.
for residual = [0 1]
  for bad = [0, N + 1, NaN]
    p = perm;
    p(4, 3) = bad;
    [text, message] = capture_output ('o = brasolin (S, X, 1 - residual, p);');
    assert (message, 'brasolin: Aborting.');
    assert (! isempty (strfind (text, ') in permutation array (4,3).')));
    assert (isempty (strfind (text, 'voxel 0')));
  end
end
[text, message] = capture_output ('o = brasolin (S, X, 1, [perm(:, 1:2), [zeros(1, 1); perm(2:end, 3)]]);');
assert (! isempty (strfind (text, 'Out-of-range volume index (0) in permutation array (1,3).')));

% --- A mask: masked-out voxels keep zeros everywhere; X x Y x 1 x N data takes an X x Y mask.
dw = reshape (S([1:4 1 2], :), 3, 2, 1, N);
mask = uint8 ([1 0; 0 1; 1 1]);
[text, message] = capture_output ('[dtm, pddm, a, b, c] = brasolin (dw, X, 1, perm, mask);');
assert (message, '');
assert (! isempty (strfind (text, sprintf ('Using data mask to process 4 of 6 voxels (66.7%%).\n'))));
flat = reshape (dtm, 6, 7);
assert (flat(find (! mask), :), zeros (2, 7));
assert (a(find (! mask)), [0; 0]);
unmasked = fit (dw, X, 1, perm);
assert (flat(find (mask), :), reshape (unmasked{1}, 6, 7)(find (mask), :));
assert (c, unmasked{5} .* double (mask));
assert (size (a), [3 2]);
assert (fit (dw, X, 1, perm, reshape (mask, 3, 2, 1)){1}, dtm);
% As before, a mask of the same element count and dimension count is taken too.
assert (fit (S, X, [], [], uint8 ([1 0 1 1 0])){1}, fit (S, X, [], [], uint8 ([1; 0; 1; 1; 0])){1});

% --- Checks in order, texts verbatim.
good = {S, X, 1, perm, uint8(ones(5, 1)), 300};
t = {
  'At least one output required.', {}, 6, 0
  'At most five outputs: dt, pdd and three bootstrap statistics.', {}, 6, 6
  'Raw data must be a real XxYxZxN or PxN array of doubles.', {1, single(S)}, 6, 1
  'Raw data must be a real XxYxZxN or PxN array of doubles.', {1, complex(S)}, 6, 1
  'Raw data must be a real XxYxZxN or PxN array of doubles.', {1, zeros(2, 2, 20)}, 6, 1
  'X must be a real array.', {2, single(X)}, 6, 1
  'X must be a real array.', {2, complex(X)}, 6, 1
  'X must be an Nx7 array.', {2, X(1:19, :)}, 6, 1
  'X must be an Nx7 array.', {2, X(:, 1:6)}, 6, 1
  'bootstrapFlag must be empty or a real numeric scalar.', {3, [1 0]}, 6, 1
  'bootstrapFlag must be empty or a real numeric scalar.', {3, 'r'}, 6, 1
  'bootstrapFlag must be empty or a real numeric scalar.', {3, 1i}, 6, 1
  'permuteMatrix must be an NxM array of volume indices into dwRaw.', {4, perm(1:19, :)}, 6, 1
  'permuteMatrix must be an NxM array of volume indices into dwRaw.', {4, int32(perm)}, 6, 1
  'permuteMatrix must be an NxM array of volume indices into dwRaw.', {4, sparse(perm)}, 6, 1
  'Outputs 3 to 5 (bootstrap statistics) need a permuteMatrix.', {4, []}, 6, 3
  'mask must be empty (no mask) or an XxYxZ (or Px1) uint8 array.', {5, ones(5, 1)}, 6, 1
  'mask is not the same dimensionality as a data volume!', {5, uint8(ones(5, 1, 2))}, 6, 1
  'mask is not the same size as a data volume!', {5, uint8(ones(4, 1))}, 6, 1
  'mask is not the same size as a data volume!', {5, uint8(ones(1, 6))}, 6, 1
  'outlier threshold must be empty (no outlier rejection) or a real numeric scalar.', {6, [1 2]}, 6, 1
  'outlier threshold must be empty (no outlier rejection) or a real numeric scalar.', {6, NaN}, 6, 1
  'outlier threshold must be empty (no outlier rejection) or a real numeric scalar.', {6, 'x'}, 6, 1
  'no real data in array dwRaw.', {1, zeros(0, 20), 4, [], 5, [], 6, []}, 6, 1
};
assert_check_table ('brasolin', good, t, 1);
% What the failing checks print first.
[text, message] = capture_output ('o = brasolin (zeros (2, 2, 20), X);');
assert (text, sprintf ("3\n"));
[text, message] = capture_output ('o = brasolin (reshape (S, 5, 1, 1, 20), X(1:19, :));');
assert (text, sprintf ("nVox=5, nDims=4, N=20; X is 19x7\ndim[0]=5\ndim[1]=1\ndim[2]=1\ndim[3]=20\n"));
assert (message, 'brasolin: X must be an Nx7 array.');
[text, message] = capture_output ('o = brasolin (S, X, [], [], uint8 (ones (4, 1)));');
assert (text, sprintf ("mask = 4, vol = 5.\n"));
% Fewer than two or more than six arguments: the help text, and no error.
[text, message] = capture_output ('brasolin (S)');
assert (message, '');
usage = sprintf ("\n[dt,pdd] = brasolin(dwRaw, X, [bootstrapFlag], [permuteMatrix], [mask], [outlierThreshold])\n");
assert (strncmp (text, usage, numel (usage)));
assert (! isempty (strfind (text, sprintf ("       pdd dispersion, fa stdev, md stdev\n\n"))));
disp PASS
