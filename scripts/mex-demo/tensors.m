% A noisy synthetic fibre bundle with corrupted volumes: tensors fitted by
% brasolin (outlier rejection, repetition bootstrap), decomposed by
% quenmarot, tracked by yestrumal. Saves tracts.mat in $DEMO_MEX_OUT.
1;
out = getenv ('DEMO_MEX_OUT');
rand ('seed', 42);
randn ('seed', 42);

% --- The acquisition: 2 b = 0 volumes and 30 directions at b = 1000.
N = 32;
g = randn (N, 3);
g = g ./ sqrt (sum (g .^ 2, 2));
b = [0; 0; 1000 * ones(N - 2, 1)];
X = [ones(N, 1), -b .* g(:, 1) .^ 2, -b .* g(:, 2) .^ 2, -b .* g(:, 3) .^ 2, ...
     -2 * b .* g(:, 1) .* g(:, 2), -2 * b .* g(:, 1) .* g(:, 3), -2 * b .* g(:, 2) .* g(:, 3)];

% --- The bundle: a half ring of radius 14 voxels and thickness 3 in a 40 x 32 x 12 volume.
sz = [40 32 12];
[x, y, z] = ndgrid (0:sz(1)-1, 0:sz(2)-1, 0:sz(3)-1);
cx = 20; cy = 4;
r = hypot (x - cx, y - cy);
bundle = abs (r - 14) < 3 & y >= cy & abs (z - 6) < 3;
nVox = prod (sz);
S = zeros (nVox, N);
for i = 1:nVox
  if (bundle(i))
    e = [-(y(i) - cy); x(i) - cx; 0] / r(i);
    D = 0.3e-3 * eye (3) + 1.4e-3 * (e * e');
  else
    D = 0.8e-3 * eye (3);
  end
  d = [D(1,1) D(2,2) D(3,3) D(1,2) D(1,3) D(2,3)]';
  S(i, :) = exp (X * [log(1000); d])';
end
noisy = abs (S + 15 * randn (size (S)) + 15i * randn (size (S)));  % Rician noise, SNR about 65
corrupt = rand (nVox, 1) < 0.05;  % one volume in 5% of voxels hit by motion
hit = sub2ind (size (noisy), find (corrupt), randi ([3 N], nnz (corrupt), 1));
noisy(hit) = 3 * noisy(hit);
dw = reshape (noisy, [sz N]);

% --- brasolin: fit, outliers rejected voxel by voxel, 20 bootstrap samples.
M = 20;
perm = randi (N, N, M);
perm(1, :) = randi (2, 1, M);
log_text = evalc ('[dt, pdd, mdStd, faStd, dispersion] = brasolin (dw, X, 1, perm, [], 100);');
summary = regexp (log_text, 'Outlier rejection[^\n]*', 'match', 'once');
printf ('  brasolin: %s\n', summary);

% --- quenmarot: eigenvalues, FA.
[vec, val] = quenmarot (dt(:, :, :, 2:7));
l = reshape (val, nVox, 3);
md = mean (l, 2);
fa = sqrt (1.5) * sqrt (sum ((l - md) .^ 2, 2)) ./ sqrt (sum (l .^ 2, 2));
fa = reshape (fa, sz);
printf ('  quenmarot: mean FA %.3f in the bundle, %.3f outside\n', mean (fa(bundle)), mean (fa(! bundle)));
printf ('  bootstrap: mean principal direction dispersion %.1f degrees in the bundle (FA stdev %.3f)\n', ...
        mean (dispersion(bundle)) * 180 / pi, mean (faStd(bundle)));

% --- yestrumal: STT with RK4 from seeds across the bundle's middle.
seeds = [cx + (12:0.5:16); repmat(cy + 0.5, 1, 9); repmat(6, 1, 9)];
seeds = [seeds, [cx - (12:0.5:16); repmat(cy + 0.5, 1, 9); repmat(6, 1, 9)]];
track_text = evalc ('fibers = yestrumal (dt(:, :, :, 2:7), seeds, [2; 2; 2], 1, 1, 1, 0.25, 45, 0.2, [20 200]);');
kept = ! cellfun ('isempty', fibers);
lengths = cellfun ('columns', fibers(kept));
printf ('  yestrumal: %d of %d fibres kept, %.0f points each on average\n', nnz (kept), numel (fibers), mean (lengths));

save ('-v7', fullfile (out, 'tracts.mat'), 'fibers', 'seeds', 'fa', 'dispersion', 'faStd', 'mdStd');
printf ('  saved %s\n', fullfile (out, 'tracts.mat'));
