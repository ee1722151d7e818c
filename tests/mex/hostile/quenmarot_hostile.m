% quenmarot under hostile arguments (see hostile_pass).
rand ('seed', 9);
t = rand (3, 3, 2, 6);
hostile_pass ('quenmarot', {{t}, 2
                            {cat(5, t, t)}, 2});
disp PASS
