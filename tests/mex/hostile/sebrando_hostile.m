% sebrando under hostile arguments (see hostile_pass).
rand ('seed', 10);
vol = rand (5, 4, 3);
hostile_pass ('sebrando', {{vol, 0.5 * rand(5, 4, 3), -rand(5, 4, 3), zeros(5, 4, 3)}, 1});
disp PASS
