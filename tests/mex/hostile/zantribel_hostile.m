% zantribel under hostile arguments (see hostile_pass).
rand ('seed', 7);
A = rand (5, 4);
hostile_pass ('zantribel', {{A, 16}, 2
                            {A}, 1});
disp PASS
