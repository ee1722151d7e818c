function args = affine_histogram_args ()
  % args = affine_histogram_args (): a valid argument list {VG, VF, M, skips,
  % W} of fendrovul and garmuzet: small uint8 volumes of smooth patterns, a
  % rotation with a shift, anisotropic skips, a weight volume.
  [x, y, z] = ndgrid (1:9, 1:8, 1:7);
  VG = uint8 (127.5 + 120 * sin (x / 4) .* cos (y / 5) .* cos (z / 6));
  VF = uint8 (127.5 + 120 * cos (x / 5) .* sin ((y + 2) / 4));
  W = uint8 (mod (x + 2 * y + 3 * z, 256));
  M = [0.9, -0.3, 0, 1.3; 0.3, 0.9, 0, -0.6; 0, 0, 1, 0.4; 0, 0, 0, 1];
  args = {VG, VF(1:8, :, :), M, [1.5 1 2], W};
end
