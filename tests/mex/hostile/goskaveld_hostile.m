% goskaveld under hostile arguments (see hostile_pass).
rand ('seed', 6);
hostile_pass ('goskaveld', {{rand(3, 4), rand(3, 6)}, 2});
disp PASS
