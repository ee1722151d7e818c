% dravoline (n = 200, from a fresh step size each call) against the same
% descent vectorised in Octave: antipodal pairs, tangential Coulomb forces,
% step doubled on success and halved on failure, up to 2000 steps.
1;

function P = vectorised (n)
  P = randn (3, n);
  P = P ./ sqrt (sum (P .^ 2, 1));
  X = [P, -P];
  step = 0.01;
  mask = triu (true (2 * n), 1);
  [F, E] = forces (X, mask);
  for k = 0:1999
    C = X(:, 1:n) + step * (F(:, 1:n) - sum (F(:, 1:n) .* X(:, 1:n), 1) .* X(:, 1:n));
    C = C ./ sqrt (sum (C .^ 2, 1));
    C = [C, -C];
    [F2, E2] = forces (C, mask);  % the candidate's forces serve the next step
    if (! (E2 < E))
      step /= 2;
      if (step < 1e-10)
        break;
      end
    else
      step *= 2;
      E = E2;
      X = C;
      F = F2;
    end
  end
  P = X(:, 1:n);
end

function [F, E] = forces (X, mask)
  G = X' * X;
  r = sqrt (max (2 - 2 * G, 0));  % unit vectors: |a - b|^2 = 2 - 2 a.b
  E = sum (1 ./ r(mask));
  w = 1 ./ r .^ 3;
  w(1:rows (w) + 1:end) = 0;
  F = X .* sum (w, 1) - X * w;
end

function P = module (n)
  clear dravoline  % each call from the step size of a fresh load
  evalc ('P = dravoline (n);');
end

n = 200;
t_base = bench_time (@() vectorised (n), 5);
t = bench_time (@() module (n), 5);
bench_ratio ('dravoline, 200 points', t, 'the same descent vectorised', t_base);
