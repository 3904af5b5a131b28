print(type(nil), type(true), type(1), type("s"), type({}), type(print), type(coroutine.create(print)))
