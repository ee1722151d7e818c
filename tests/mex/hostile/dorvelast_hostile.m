% dorvelast under hostile arguments (see hostile_pass).
rand ('seed', 5);
tensors = repmat (reshape ([1 0.8 0.6 0.1 0 0.05], 1, 1, 1, 6), [5 4 3 1]) + 0.01 * rand (5, 4, 3, 6);
vox = [1.5 2 0.8];
coords = [1 2 0.5; 3 4 1; 0 0 0; 7 7 2];
hostile_pass ('dorvelast', {{tensors, coords, vox, 1, vox / 2, [0 0 0]}, 1
                            {[], coords, vox}, 1});
disp PASS
