local function Account(balance)
  local self = {}
  function self.deposit(v) balance = balance + v end
  function self.withdraw(v) if v > balance then error("insufficient", 0) end balance = balance - v end
  function self.balance() return balance end
  return self
end
local acc = Account(100)
acc.deposit(50)
print(pcall(acc.withdraw, 500))
acc.withdraw(30)
print(acc.balance())
