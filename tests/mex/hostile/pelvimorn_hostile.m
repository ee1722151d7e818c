% pelvimorn under hostile arguments (see hostile_pass).
rand ('seed', 8);
vol = single (rand (6, 5, 4));
pts = [1 1 1; 2.5 3 2; 6 5 4; 0 0 0; 3 3 3.5; 7 1 1; 2 2 2]';
p = [0.1 -0.2 0.3, 0.01 0.02 -0.03, 1e-3 * (1:8), 2];
hostile_pass ('pelvimorn', {{vol, pts, p, 0.5}, 1
                            {uint8(255 * rand (6, 5, 4)), pts}, 1
                            {[], [], p}, 1});
disp PASS
