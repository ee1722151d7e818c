% spelvadur under hostile arguments (see hostile_pass).
rand ('seed', 11);
A = rand (3, 3, 2) + repmat (eye (3), [1 1 2]);
B = rand (3, 2, 2);
% The command name is kept; each command is a row of its own.
hostile_pass ('spelvadur', {{'mult', A, B}, 1
                            {'inv', A}, 1
                            {'backslash', A, B}, 1
                            {'eig', A}, 2
                            {'mprod', cat(4, A, A + 1i)}, 1
                            {'version'}, 0}, 'fixed', 1);
disp PASS
