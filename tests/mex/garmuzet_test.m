% garmuzet samples the exact grid: with integer spacing and translation every
% sample lands on a voxel, and the histogram is known exactly.
1;

[x, y, z] = ndgrid (1:15, 1:14, 1:13);
VG = uint8 (mod (7 * x + 11 * y + 13 * z, 256));
W = uint8 (mod (x .* y + z, 256));
t = [3 2 4];
% VF holds VG moved by t: VF(x + t) = VG(x).
VF = zeros (size (VG) + t, 'uint8');
VF(t(1) + (1:15), t(2) + (1:14), t(3) + (1:13)) = VG;
M = [eye(3), t'; 0 0 0 1];

for skips = {[1 1 1], [2 3 1]}
  s = skips{1};
  H = garmuzet (VG, VF, M, s, W);
  % The grid: 1, 1 + s, ... below dim - s, along each axis.
  gx = 1:s(1):14 - s(1) + 1; gx = gx(gx < 15 - s(1));
  gy = 1:s(2):14; gy = gy(gy < 14 - s(2));
  gz = 1:s(3):13; gz = gz(gz < 13 - s(3));
  values = VG(gx, gy, gz);
  weights = double (W(gx, gy, gz)) / 255;
  expected = accumarray (double (values(:)) + 1, weights(:), [256 1]);
  assert (max (abs (diag (H) - expected)) < 1e-9);
  assert (! any (any (H - diag (diag (H)))));
end

% Weights of 255 count each grid point once.
H = garmuzet (VG, VF, M, [1 1 1], 255 * ones (size (VG), 'uint8'));
assert (sum (H(:)), 13 * 12 * 11);
disp PASS
