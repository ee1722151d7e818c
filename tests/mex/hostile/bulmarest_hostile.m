% bulmarest under hostile arguments (see hostile_pass).
rand ('seed', 4);
I = rand (12, 10);
F = rand (3, 3);
hostile_pass ('bulmarest', {{I, F, 'reflect1', [2 1], [1 2], [11 9]}, 1
                            {I, rand(4, 5), 'circular'}, 1
                            {I, F}, 1});
disp PASS
