// The mechanics shared by the project list and the archive register: every record in
// stored order (owning), and the visible ones (non-owning) in the order in which they
// became visible. A record is in the visible list exactly when its Visible() is true,
// as long as only this list changes visibility.
//
// T has Visible(), Checked() and SetChecked(bool), and befriends this template, which
// alone writes its FVisible.
//
// Thread: belongs to the thread that owns the records; nothing here locks.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

template <typename T> class TOwningVisibleList
{
  public:
    TOwningVisibleList() = default;
    TOwningVisibleList(const TOwningVisibleList &) = delete;
    TOwningVisibleList &operator=(const TOwningVisibleList &) = delete;
    ~TOwningVisibleList() { Clear(); }

    int Count() const { return int(FList.size()); }
    int VisibleCount() const { return int(FVisibleList.size()); }
    int CheckedCount() const
    {
        return int(std::count_if(FList.begin(), FList.end(),
                                 [](const auto &Item) { return Item->Checked(); }));
    }
    int CheckedVisibleCount() const
    {
        return int(std::count_if(FVisibleList.begin(), FVisibleList.end(),
                                 [](const T *Item) { return Item->Checked(); }));
    }
    // Precondition: 0 <= I < Count() (VisibleCount()).
    T *At(int I) const { return FList.at(size_t(I)).get(); }
    T *VisibleAt(int I) const { return FVisibleList.at(size_t(I)); }
    const std::vector<std::unique_ptr<T>> &Items() const { return FList; }
    const std::vector<T *> &VisibleItems() const { return FVisibleList; }

    // Stored and visible position, -1 when Item is not there.
    int IndexOf(const T *Item) const
    {
        for (size_t I = 0; I < FList.size(); ++I)
            if (FList[I].get() == Item)
                return int(I);
        return -1;
    }
    int VisibleIndexOf(const T *Item) const
    {
        const auto It = std::find(FVisibleList.begin(), FVisibleList.end(), Item);
        return It == FVisibleList.end() ? -1 : int(It - FVisibleList.begin());
    }

    // Takes ownership; appends to the stored list, and to the visible list when Item
    // is visible. Returns the stored index, or -1 (nothing added) for null.
    int Add(std::unique_ptr<T> Item)
    {
        if (!Item)
            return -1;
        T *Added = Item.get();
        FList.push_back(std::move(Item));
        if (Added->Visible())
            FVisibleList.push_back(Added);
        return Count() - 1;
    }

    // When Item is in the list: NewItem takes its stored place (and its visible place,
    // or the end of the visible list, when NewItem is visible), Item is freed, NewItem
    // is moved from, and the result is true. Otherwise nothing changes.
    bool Replace(T *Item, std::unique_ptr<T> &NewItem)
    {
        const int Index = IndexOf(Item);
        if (Index < 0 || !NewItem)
            return false;
        T *New = NewItem.get();
        const auto VisibleIt = std::find(FVisibleList.begin(), FVisibleList.end(), Item);
        if (VisibleIt != FVisibleList.end()) {
            if (New->Visible())
                *VisibleIt = New;
            else
                FVisibleList.erase(VisibleIt);
        } else if (New->Visible()) {
            FVisibleList.push_back(New);
        }
        FList[size_t(Index)] = std::move(NewItem); // frees Item
        return true;
    }

    // Removes and frees Item; nothing when it is not in the list.
    void Remove(T *Item)
    {
        const int Index = IndexOf(Item);
        if (Index < 0)
            return;
        RemoveVisible(Item);
        FList.erase(FList.begin() + Index);
    }

    // Removes and frees every record that is both visible and checked, in one pass
    // over each list so that pruning a large list stays linear.
    void RemoveCheckedVisible()
    {
        const auto Doomed = [](const T *Item) { return Item->Visible() && Item->Checked(); };
        FVisibleList.erase(std::remove_if(FVisibleList.begin(), FVisibleList.end(), Doomed),
                           FVisibleList.end());
        FList.erase(std::remove_if(FList.begin(), FList.end(),
                                   [&](const auto &Item) { return Doomed(Item.get()); }),
                    FList.end());
    }

    // Moves Item to the stored position of ToItem, and likewise in the visible list
    // when both are visible at different places.
    void Move(T *Item, T *ToItem)
    {
        const int From = IndexOf(Item);
        const int To = IndexOf(ToItem);
        if (From < 0 || To < 0 || From == To)
            return;
        MoveItem(FList, From, To);
        if (!Item->Visible())
            return;
        const int VisibleFrom = VisibleIndexOf(Item);
        const int VisibleTo = VisibleIndexOf(ToItem);
        if (VisibleFrom >= 0 && VisibleTo >= 0 && VisibleFrom != VisibleTo)
            MoveItem(FVisibleList, VisibleFrom, VisibleTo);
    }

    // Showing appends Item to the visible order; hiding takes it out and unchecks it;
    // nothing when null or unchanged. Item must be in the list: that is not checked
    // here, so that re-filtering the whole list stays linear.
    void SetVisibility(T *Item, bool Visible)
    {
        if (!Item || Item->FVisible == Visible)
            return;
        Item->FVisible = Visible;
        if (Visible) {
            FVisibleList.push_back(Item);
        } else {
            RemoveVisible(Item);
            Item->SetChecked(false);
        }
    }

    void SetVisibleChecked(bool Checked)
    {
        for (T *Item : FVisibleList)
            Item->SetChecked(Checked);
    }

    // The visible list first, so that it never points at a freed record.
    void Clear()
    {
        FVisibleList.clear();
        FList.clear();
    }

  private:
    void RemoveVisible(T *Item)
    {
        const auto It = std::find(FVisibleList.begin(), FVisibleList.end(), Item);
        if (It != FVisibleList.end())
            FVisibleList.erase(It);
    }

    // Takes the item at From out and puts it in at To, so that it lands before the item
    // that held To when moving up and after it when moving down.
    template <typename V> static void MoveItem(V &Vector, int From, int To)
    {
        auto Moved = std::move(Vector[size_t(From)]);
        Vector.erase(Vector.begin() + From);
        Vector.insert(Vector.begin() + To, std::move(Moved));
    }

    std::vector<std::unique_ptr<T>> FList;
    std::vector<T *> FVisibleList;
};
