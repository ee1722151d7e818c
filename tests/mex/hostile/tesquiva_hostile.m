% tesquiva under hostile arguments (see hostile_pass).
rand ('seed', 12);
I = rand (4, 5);
F = rand (3, 3);
hostile_pass ('tesquiva', {{I, F, 'reflect1', [2 2], [1 1]}, 1
                           {I, rand(2, 4), 'circular', [2 2], [2 1], [8 10], zeros(9, 11)}, 1
                           {I, F, 'extend', [1 1], [1 1], [4 5], rand(4, 5)}, 0
                           {I, F}, 1});
disp PASS
