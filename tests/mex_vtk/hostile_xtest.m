% Every VTK extension under hostile arguments (tests/mex_vtk/support/
% hostile_pass): its valid call with each argument, and each field of a mesh
% structure, replaced by other classes, empty, NaN/Inf, huge and negative
% values and mismatched sizes, and with too few or too many arguments; each
% module in an Octave of its own under an address-space cap, so that a crash
% or a hang is caught and named by its case.
1;
[v, f] = uv_sphere (4, 6);
mesh = struct ('vertices', v, 'triangles', f, 'colors', repmat ([200; 100; 40; 255], 1, columns (v)), ...
               'normals', v, 'smooth_iterations', 5);
labels = zeros (6, 6, 6);
labels(2:4, 2:5, 3:4) = 1;
volume = zeros (8, 8, 8);
volume(3:6, 3:5, 2:6) = 1;
colors = uint8 (repmat ([255; 0; 0; 255], 1, columns (f)));

hostile_pass ('lumtravic', {mesh});
hostile_pass ('sendorval', {mesh});
hostile_pass ('grevalost', {labels, [1 2 0.5]});
% Without a display a call that asks for tamberlov's window fails at once
% instead of waiting for the window to be closed.
hostile_pass ('tamberlov', {volume, int32([8 8 8]), 0.5, 0}, 'setup', "unsetenv ('DISPLAY');");
% Windows open here (at most 32 a load; then refused).
hostile_pass ('orvistane', {v, f, colors});
disp PASS
