% kivelmarn under hostile arguments (see hostile_pass).
W = sparse ([2 3 4 5 6 1 3], [1 1 2 3 4 5 6], [1 2 0.5 1 3 2 1], 6, 6);
hostile_pass ('kivelmarn', {{W, [0 2], 5, Inf, (0:5)' / 10}, 2
                            {W, 0, [], 3}, 1});
disp PASS
