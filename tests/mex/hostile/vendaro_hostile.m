% vendaro under hostile arguments (see hostile_pass).
rand ('seed', 13);
hostile_pass ('vendaro', {{rand(6, 5, 4), 4, 3, 2, [1 1 1; 2 1 1], eye(3), [0.5 0.5 0.5], -1}, 1});
disp PASS
