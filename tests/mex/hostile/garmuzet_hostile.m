% garmuzet under hostile arguments (see hostile_pass).
[x, y, z] = ndgrid (1:9, 1:8, 1:7);
VG = uint8 (127.5 + 120 * sin (x / 4) .* cos (y / 5) .* cos (z / 6));
VF = uint8 (127.5 + 120 * cos (x / 5) .* sin ((y + 2) / 4));
W = uint8 (mod (x + 2 * y + 3 * z, 256));
M = [0.9, -0.3, 0, 1.3; 0.3, 0.9, 0, -0.6; 0, 0, 1, 0.4; 0, 0, 0, 1];
hostile_pass ('garmuzet', {{VG, VF(1:8, :, :), M, [1.5 1 2], W}, 1});
disp PASS
