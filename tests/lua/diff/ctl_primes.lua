local primes = {}
for n = 2, 60 do
  local is = true
  for _, p in ipairs(primes) do
    if p * p > n then break end
    if n % p == 0 then is = false break end
  end
  if is then primes[#primes + 1] = n end
end
print(table.concat(primes, " "))
