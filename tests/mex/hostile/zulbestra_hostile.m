% zulbestra under hostile arguments (see hostile_pass).
rand ('seed', 15);
hostile_pass ('zulbestra', {{rand(6, 5, 4), rand(2, 2, 2), [1 2 1]}, 1
                            {rand(5, 4, 3, 2), rand(2, 2, 2, 2)}, 1});
disp PASS
