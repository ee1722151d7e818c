% Demo step of the pyramid modules: a four-level Laplacian pyramid of a
% synthetic image built with bulmarest (filter and subsample), collapsed with
% tesquiva (upsample and filter, added into RES), and the reconstruction error.
% Saves laplacian.mat to DEMO_MEX_OUT.
% A synthetic 256 x 192 image: smooth blobs, a sharp square, fine stripes.
[x, y] = ndgrid (linspace (-1, 1, 256), linspace (-1, 1, 192));
I = exp (-((x - 0.3) .^ 2 + y .^ 2) / 0.05) + 0.5 * (abs (x + 0.4) < 0.2 & abs (y - 0.3) < 0.25) ...
    + 0.1 * sin (40 * x + 25 * y);
b = [1 4 6 4 1] / 16;
F = b.' * b;
levels = 4;
G = {I};
L = cell (1, levels + 1);
for l = 1:levels
  G{l + 1} = bulmarest (G{l}, F, 'reflect1', [2 2]);
  up = tesquiva (G{l + 1}, 4 * F, 'reflect1', [2 2], [1 1], size (G{l}));
  L{l} = G{l} - up;
  printf ("  level %d: %3d x %3d, detail energy %.4g\n", l, rows (L{l}), columns (L{l}), sumsq (L{l}(:)));
end
L{levels + 1} = G{levels + 1};
printf ("  residual: %d x %d\n", size (L{levels + 1}));
% Collapse: each level adds the upsampled coarser image into its own RES.
R = L{levels + 1};
for l = levels:-1:1
  res = L{l} + 0;  % a copy of its own: RES is added into in place
  tesquiva (R, 4 * F, 'reflect1', [2 2], [1 1], size (res), res);
  R = res;
end
err = max (abs (R(:) - I(:)));
printf ("  reconstruction error (max abs): %.3g\n", err);
out = getenv ('DEMO_MEX_OUT');
save ('-binary', fullfile (out, 'laplacian.mat'), 'L', 'R', 'I');
printf ("  pyramid saved in %s\n", fullfile (out, 'laplacian.mat'));
if (! (err < 1e-12))
  exit (1);
end
