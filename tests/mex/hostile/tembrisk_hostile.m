% tembrisk under hostile arguments (see hostile_pass).
[x, y, z] = ndgrid (1:8, 1:9, 1:7);
target = uint8 (127.5 + 120 * sin (x / 4) .* cos (y / 5));
source = uint8 (127.5 + 120 * cos (x / 5) .* sin (z / 4));
p = [0.1 -0.2 0.3, 0.01 0.02 -0.03, 1e-3 * (1:8), 2];
hostile_pass ('tembrisk', {{target, source, p, [1 1.5 2]}, 1
                           {[], [], p(1:6)}, 1});
disp PASS
