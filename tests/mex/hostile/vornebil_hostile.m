% vornebil under hostile arguments (see hostile_pass).
rand ('seed', 14);
A = rand (6, 5);
hostile_pass ('vornebil', {{A, 12, 0.5}, 2
                           {A, -0.25}, 2});
disp PASS
