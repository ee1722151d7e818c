% yestrumal under hostile arguments (see hostile_pass).
dt6 = repmat (reshape ([0.2 1 0.2 0.05 0 0], 1, 1, 1, 6), [7 8 4 1]);
seeds = [3 5 1; 0.5 0 2.2; 6 7 3]';
hostile_pass ('yestrumal', {{dt6, seeds, [1; 0.5; 1], 0, 1, 0.7, 0.1, 45, 0.2, [2 30], eye(4)}, 1
                            {dt6, seeds, [1; 1; 1], 3, 0, 0.5, 0.1, 45, 0.2}, 1});
disp PASS
